# The format check: every C++ source of src/, tests/, fuzz/ and bench/ stands as `make format`
# leaves it. It first makes sure that the check refuses a file laid out otherwise, in a scratch
# folder below $(BUILD) (where clang-format finds the tree's .clang-format), and lets a
# formatted one pass.
FORMAT_FOLDERS := src tests fuzz bench
FORMAT_SCRATCH = $(BUILD)/format-check

.PHONY: format-check
TEST_STAGES += format-check

format-check: deps
	@rm -rf $(FORMAT_SCRATCH) && mkdir -p $(FORMAT_SCRATCH)/src
	@printf 'int  twice(int n)\n{\n    return 2*n;\n}\n' > $(FORMAT_SCRATCH)/src/unformatted.cpp
	@printf 'int twice(int n) { return 2 * n; }\n' > $(FORMAT_SCRATCH)/src/formatted.h
	@if out=$$(sh mk/format-check.sh $(CLANG_FORMAT) $(FORMAT_SCRATCH) src); then \
	  echo "format-check: a misformatted file was let through"; exit 1; \
	fi; \
	[ "$$(echo "$$out" | sed -n 's/^  //p')" = src/unformatted.cpp ] || \
	  { echo "format-check: expected only src/unformatted.cpp to be named, got:"; echo "$$out"; exit 1; }
	@rm -rf $(FORMAT_SCRATCH)
	@sh mk/format-check.sh $(CLANG_FORMAT) . $(FORMAT_FOLDERS)
	@echo "format-check: every source of $(FORMAT_FOLDERS) is formatted"
