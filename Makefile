# Quick start: `make test` builds everything and runs the whole test suite; `make run` runs the
# tool on a scratch copy of the bundled sample folder.
BUILD ?= build
SAN_BUILD ?= build-san
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD ?= build-win
# How long each fuzz target runs, in seconds (make fuzz FUZZ_SECONDS=3600 for an hour each).
FUZZ_SECONDS ?= 20
# Sanitized runs stop at the first report (the builds do not recover) and show where it came from.
SANITIZER_OPTIONS := UBSAN_OPTIONS=print_stacktrace=1
GENERATOR := Ninja
JOBS ?= $(shell nproc)

# Debian packages the build, the tests, the benchmark and the fuzzers need.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest \
  libbenchmark-dev libncurses-dev libvterm-dev clang libclang-rt-14-dev mawk groff-base \
  dpkg-dev file tmux util-linux lintian ncurses-bin locales clang-format-14
# The Debian packages (dpkg-buildpackage with debhelper), and diffoscope to show how two builds
# that should be the same differ.
PACKAGES += debhelper fakeroot diffoscope-minimal
# The load of make soak.
PACKAGES += stress-ng
# The print server the printer echo is tested against.
PACKAGES += cups-daemon cups-client
# The Windows build: the MinGW-w64 cross compiler, and Wine to run its tests.
PACKAGES += g++-mingw-w64-x86-64-posix wine64

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test sanitize tsan fuzz-build fuzz run bench bench-clean package \
  dist package-tests check-package install uninstall \
  format clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMORVIK_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite in stages: the Linux build's tests, the same built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded code with ThreadSanitizer, a short run of every fuzz
# target, the Windows build's suite under Wine, and the terminal tests against the Windows
# program under Wine, and the packages (their contents, lintian, the same bytes from another
# folder). Every stage runs even when one before it failed; at the end each stage's
# result is shown, and make test fails if any stage did.
TEST_STAGES := linux-tests sanitize tsan fuzz windows-tests wine-tests package-tests

test: deps
	@results=""; failed=""; \
	for stage in $(TEST_STAGES); do \
	  echo "==== make test: stage $$stage"; \
	  if $(MAKE) --no-print-directory $$stage; then results="$$results  passed  $$stage\n"; \
	  else failed="$$failed $$stage"; results="$$results  FAILED  $$stage\n"; fi; \
	done; \
	printf "\n==== make test, stage by stage:\n$$results"; \
	if [ -n "$$failed" ]; then echo "==== make test failed in:$$failed"; exit 1; fi; \
	echo "==== make test passed"

# Runs ctest in a folder and then names the tests it skipped, with their reasons.
#   $(call run_ctest,FOLDER,STAGE NAME,ENVIRONMENT AND WRAPPER)
run_ctest = cd $(1) && $(3) ctest --output-on-failure -j $(JOBS); status=$$?; \
  sh $(CURDIR)/tests/tools/skip_reasons.sh $(abspath $(1)) "$(2)"; exit $$status

# Each ctest stage is also a check-* target that runs the tests of what is built already.
linux-tests: build
	@$(MAKE) --no-print-directory check-linux
check-linux:
	@$(call run_ctest,$(BUILD),the Linux tests,)

sanitize: deps
	@[ -f $(SAN_BUILD)/build.ninja ] || cmake -S . -B $(SAN_BUILD) -G $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_SANITIZE=ON -DMORVIK_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	@$(MAKE) --no-print-directory check-sanitized
check-sanitized:
	@$(call run_ctest,$(SAN_BUILD),the sanitized tests,$(SANITIZER_OPTIONS))

# The tests of the code that runs threads (the extraction's scan, the channels it reads through,
# the keyboard's reader and queue), built with ThreadSanitizer in their own folder and run.
TSAN_TESTS := recent_days_test parallel_scan_test channels_test console_keyboard_test \
  keyboard_queue_test run_events_test
tsan: deps
	@[ -f $(TSAN_BUILD)/build.ninja ] || cmake -S . -B $(TSAN_BUILD) -G $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_TSAN=ON -DMORVIK_WERROR=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	@failed=""; for t in $(TSAN_TESTS); do \
	  echo "$$t (ThreadSanitizer)"; \
	  TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/$$t --gtest_brief=1 || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "failed under ThreadSanitizer:$$failed"; exit 1; fi

# The libFuzzer targets of fuzz/, built by clang with ASan and UBSan in their own folder.
fuzz-build: deps
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) \
	  -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_FUZZ=ON -DMORVIK_TESTS=OFF \
	  -DMORVIK_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS, as many at a time as there are JOBS.
fuzz: fuzz-build
	$(SANITIZER_OPTIONS) bash fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# The Windows build: cross-compiled with MinGW-w64 into $(WIN_BUILD); its tests run under Wine
# (wine64) in a Wine prefix of its own, $(WIN_BUILD)/wine-prefix, made on the first run.
.PHONY: windows windows-test windows-tests wine-tests linux-tests check-linux check-sanitized \
  check-windows check-wine soak
windows: deps
	@[ -f $(WIN_BUILD)/build.ninja ] || cmake -S . -B $(WIN_BUILD) -G $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DMORVIK_WERROR=ON
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The Windows stages run under cmake/wine-session.sh: each Wine prefix made and booted before
# ctest starts, with a persistent wine server of its own until ctest ends, so no start meets a
# server that is closing or a prefix being made. The small disk's prefix gets its server inside
# the full-disk test's own mount namespace.
WINE_SESSION = sh $(CURDIR)/cmake/wine-session.sh
WIN_PREFIXES = $(abspath $(WIN_BUILD))/wine-prefix $(abspath $(WIN_BUILD))/wine-prefix-printer \
  --no-server $(abspath $(WIN_BUILD))/wine-prefix-small-disk

# The Windows build's suite under Wine.
windows-tests: windows
	@$(MAKE) --no-print-directory check-windows
check-windows:
	@$(call run_ctest,$(WIN_BUILD),the Windows tests,$(WINE_SESSION) $(WIN_PREFIXES) --)

# The terminal tests of the Linux build once more, against $(WIN_BUILD)/morvik-convert.exe
# under Wine in a pseudo-terminal (their own test folder $(BUILD)/wine-e2e, label wine).
wine-tests: windows build
	@$(MAKE) --no-print-directory check-wine
check-wine:
	@$(call run_ctest,$(BUILD)/wine-e2e,the terminal tests under Wine,MORVIK_WINDOWS_BUILD=$(abspath $(WIN_BUILD)) $(WINE_SESSION) $(abspath $(WIN_BUILD))/wine-prefix --)

# The ctest stages again and again, to find tests that pass by luck: SOAK_ROUNDS rounds of each
# with every CPU busy (stress-ng, twice as many workers as CPUs), then SOAK_PINNED_ROUNDS on two
# CPUs (taskset -c 0,1). Everything is built first; the logs of failing runs are kept in
# $(BUILD)/soak. Not part of make test: it takes an hour or more.
SOAK_ROUNDS ?= 20
SOAK_PINNED_ROUNDS ?= 5
SOAK_STAGES ?= check-linux check-sanitized check-windows check-wine
soak: build windows
	@[ -f $(SAN_BUILD)/build.ninja ] || cmake -S . -B $(SAN_BUILD) -G $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_SANITIZE=ON -DMORVIK_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	MAKE="$(MAKE)" bash tests/tools/soak.sh $(SOAK_ROUNDS) $(SOAK_PINNED_ROUNDS) $(BUILD)/soak \
	  $(SOAK_STAGES)

# Both Windows stages.
windows-test: windows-tests wine-tests

# The program alone, then a run of it on a scratch copy of the bundled sample folder.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target morvik-convert
	@scratch=$$(mktemp -d) && cp -r examples/. "$$scratch" && \
	  echo "running in $$scratch" && cd "$$scratch" && $(CURDIR)/$(BUILD)/morvik-convert; \
	  status=$$?; echo "exit status $$status"; ls -l "$$scratch/MORVIK"

# The version of the project, and the time of the last commit: the time of every file in the
# packages, so that one commit always gives the same bytes. Without git (in an unpacked
# `make dist` tarball) the newest entry of debian/changelog gives the time.
VERSION := $(shell sed -n 's/^project(morvik-convert VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
ifndef SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH := $(shell if [ -e .git ]; then git log -1 --format=%ct; \
  else dpkg-parsechangelog -l debian/changelog -STimestamp; fi)
endif

# The source tarball of the last commit, $(BUILD)/morvik-convert-<version>.tar.gz, made by git
# archive (changes not committed are not in it). It builds without git.
DIST := $(BUILD)/morvik-convert-$(VERSION).tar.gz
dist:
	@[ -e .git ] || { echo "make dist: no git checkout here"; exit 1; }
	@git diff --quiet HEAD || echo "make dist: changes not committed are left out"
	@mkdir -p $(BUILD)
	git archive --format=tar.gz --prefix=morvik-convert-$(VERSION)/ -o $(DIST) HEAD

# The packages, made from the source tarball unpacked in $(PACKAGE_DIR), where git finds no
# repository: the Debian source package and the Debian package, by dpkg-buildpackage -us -uc
# (morvik-convert_<version>_<arch>.deb and its -dbgsym package; dh_auto_test runs the Linux suite
# unless DEB_BUILD_OPTIONS holds nocheck); the arm64 package beside them, cross-built from a
# second copy of the tarball in $(PACKAGE_DIR)/arm64 by dpkg-buildpackage -aarm64 -Pcross,nocheck
# -B (the binary packages only, no tests; the build dependencies: mk/cross.mk); and the Windows
# zip, morvik-convert-<version>-win64.zip, by cpack from a Windows build of the program in
# $(PACKAGE_DIR)/windows.
PACKAGE_DIR = $(BUILD)/package
PACKAGE_TREE = $(PACKAGE_DIR)/morvik-convert-$(VERSION)
PACKAGE_ENV = env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) \
  GIT_CEILING_DIRECTORIES=$(abspath $(PACKAGE_DIR))
PACKAGE_DEB_OPTIONS = $(strip $(DEB_BUILD_OPTIONS) \
  $(if $(filter parallel=%,$(DEB_BUILD_OPTIONS)),,parallel=$(JOBS)))
PACKAGE_CROSS_DIR = $(PACKAGE_DIR)/$(DEB_CROSS_ARCH)
PACKAGE_CROSS_TREE = $(PACKAGE_CROSS_DIR)/morvik-convert-$(VERSION)
package: deps deb-cross-deps dist
	rm -rf $(PACKAGE_DIR) && mkdir -p $(PACKAGE_CROSS_DIR)
	tar -xzf $(DIST) -C $(PACKAGE_DIR)
	cd $(PACKAGE_TREE) && $(PACKAGE_ENV) DEB_BUILD_OPTIONS="$(PACKAGE_DEB_OPTIONS)" \
	  dpkg-buildpackage -us -uc
	tar -xzf $(DIST) -C $(PACKAGE_CROSS_DIR)
	cd $(PACKAGE_CROSS_TREE) && $(PACKAGE_ENV) \
	  DEB_BUILD_OPTIONS="$(filter-out nocheck,$(PACKAGE_DEB_OPTIONS)) nocheck" \
	  dpkg-buildpackage -a$(DEB_CROSS_ARCH) -Pcross,nocheck -B -us -uc
	mv $(PACKAGE_CROSS_DIR)/*_$(DEB_CROSS_ARCH).* $(PACKAGE_DIR)/
	$(PACKAGE_ENV) cmake -S $(PACKAGE_TREE) -B $(PACKAGE_DIR)/windows -G $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIK_TESTS=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath $(PACKAGE_TREE))/cmake/mingw-w64-x86_64.cmake
	$(PACKAGE_ENV) cmake --build $(PACKAGE_DIR)/windows -j $(JOBS)
	cd $(PACKAGE_DIR)/windows && $(PACKAGE_ENV) cpack -G ZIP && mv morvik-convert-*.zip ..

# The packages checked (the stage of make test): made without dh_auto_test, as the Linux suite
# is a stage of its own; then each Debian package's contents and lintian's report on its .changes
# (tests/e2e/package_test.cmake; the arm64 program also run under qemu-user, converting as this
# machine's does), and the same bytes from a clone of the same commit in another folder, built
# later (tests/tools/reproducible.sh).
package-tests: deps
	@$(MAKE) --no-print-directory package DEB_BUILD_OPTIONS=nocheck
	@$(MAKE) --no-print-directory check-package
PACKAGE_NAME = $(abspath $(PACKAGE_DIR))/morvik-convert_$(VERSION)
check-package:
	@arch=$$(dpkg --print-architecture) && \
	  cmake -DDEB=$(PACKAGE_NAME)_$$arch.deb -DCHANGES=$(PACKAGE_NAME)_$$arch.changes -DARCH=$$arch \
	    -DSOURCE_DIR=$(abspath $(PACKAGE_TREE)) \
	    -DPACKAGE_BUILD_DIR=$(abspath $(PACKAGE_TREE))/obj-$$(dpkg-architecture -qDEB_HOST_GNU_TYPE) \
	    -DVERSION=$(VERSION) \
	    -DDPKG_DEB=dpkg-deb -DLINTIAN=lintian -DSCRATCH=$(abspath $(PACKAGE_DIR))/check \
	    -P tests/e2e/package_test.cmake
	@triplet=$$(dpkg-architecture -a$(DEB_CROSS_ARCH) -qDEB_HOST_GNU_TYPE 2>/dev/null) && \
	  cmake -DDEB=$(PACKAGE_NAME)_$(DEB_CROSS_ARCH).deb \
	    -DCHANGES=$(PACKAGE_NAME)_$(DEB_CROSS_ARCH).changes -DARCH=$(DEB_CROSS_ARCH) -DBINARY_ONLY=ON \
	    -DRUNNER=$(DEB_CROSS_RUNNER) -DREFERENCE_DEB=$(PACKAGE_NAME)_$$(dpkg --print-architecture).deb \
	    -DSOURCE_DIR=$(abspath $(PACKAGE_CROSS_TREE)) \
	    -DPACKAGE_BUILD_DIR=$(abspath $(PACKAGE_CROSS_TREE))/obj-$$triplet -DVERSION=$(VERSION) \
	    -DDPKG_DEB=dpkg-deb -DLINTIAN=lintian -DSCRATCH=$(abspath $(PACKAGE_DIR))/check-$(DEB_CROSS_ARCH) \
	    -P tests/e2e/package_test.cmake
	@bash tests/tools/reproducible.sh $(CURDIR) $(abspath $(BUILD)) $(abspath $(BUILD))/reproducible \
	  $(JOBS) $(DEB_CROSS_ARCH)

# The program, its manual page, copyright and changelog below PREFIX. The files installed are
# added to INSTALL_MANIFEST, from which `make uninstall` removes exactly those (install_manifest.txt
# itself is rewritten by every cmake --install and cpack run from the build folder).
PREFIX ?= /usr/local
INSTALL_MANIFEST ?= $(BUILD)/make_install_manifest.txt

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)
	@touch $(INSTALL_MANIFEST) && sort -u $(INSTALL_MANIFEST) $(BUILD)/install_manifest.txt \
	  > $(INSTALL_MANIFEST).new && mv $(INSTALL_MANIFEST).new $(INSTALL_MANIFEST)

uninstall:
	cmake -DMANIFEST=$(INSTALL_MANIFEST) -P cmake/uninstall.cmake

# The benchmark: a Release build of the tool in its own folder, the runner and the floor
# program (bench/) beside it, and the generated data in $(BENCH_DATA) (about 1.2 GiB, kept for
# the next run; the results of the big file, about 2.2 GiB more, are there only while it runs).
# Set BENCH_DATA to put the data on another file system, e.g. BENCH_DATA=/dev/shm/morvik-bench
# for a tmpfs. BENCH_ROUNDS=n changes the number of timed rounds (default 5).
BENCH_BUILD ?= build-bench
BENCH_DATA ?= $(BENCH_BUILD)/data

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DMORVIK_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target morvik-convert
	cmake -S bench -B $(BENCH_BUILD)/runner -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD)/runner -j $(JOBS)
	$(BENCH_BUILD)/runner/run_bench --tool $(BENCH_BUILD)/morvik-convert \
	  --floor $(BENCH_BUILD)/runner/bench_floor --data $(BENCH_DATA)
	@echo "make bench: the generated data ($$(du -sh $(BENCH_DATA) | cut -f1)) is kept in" \
	  "$(BENCH_DATA) for the next run; make bench-clean removes it"

# Removes the benchmark's build and its generated data.
bench-clean:
	rm -rf $(BENCH_BUILD) $(BENCH_DATA)

# Formats the C++ sources of src/, tests/, fuzz/ and bench/ (not the layering check's fixtures,
# tests/layering, whose layout its tests read) in place in the style that
# .clang-format describes. The format-check stage of `make test` (mk/format.mk) fails, naming
# the files, when one of them is not formatted so.
CLANG_FORMAT ?= clang-format-14

format: deps
	find src tests fuzz bench -path tests/layering -prune -o \( -name '*.cpp' -o -name '*.h' \) \
	  -print0 | xargs -0 $(CLANG_FORMAT) -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) \
	  $(wildcard $(CROSS_BUILD_PREFIX)*)

# Stages kept in files of their own (each may add itself to TEST_STAGES).
include $(sort $(wildcard mk/*.mk))
