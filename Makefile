# Quick start: `make test` builds everything and runs the whole test suite; `make run` runs the
# tool on a scratch copy of the bundled sample folder.
BUILD ?= build
SAN_BUILD ?= build-san
GENERATOR := Ninja
JOBS ?= $(shell nproc)

# Debian packages the build, the tests, the benchmark and the fuzzers need.
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest \
  libbenchmark-dev libncurses-dev libvterm-dev clang libclang-rt-14-dev mawk groff-base \
  dpkg-dev file tmux util-linux

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test run bench fuzz package clean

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
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@scratch=$$(mktemp -d) && cp -r examples/. "$$scratch" && \
	  echo "running in $$scratch" && cd "$$scratch" && $(CURDIR)/$(BUILD)/morvik-convert; \
	  status=$$?; echo "exit status $$status"; ls -l "$$scratch/MORVIK"

package: build
	cd $(BUILD) && cpack -G DEB

# The benchmark: a Release build of the tool in its own folder, the runner beside it, and the
# generated data in $(BENCH_DATA) (about 1.2 GiB, kept for the next run; set BENCH_DATA to put
# it on another file system). BENCH_ROUNDS=n changes the number of timed rounds (default 5).
BENCH_BUILD ?= build-bench
BENCH_DATA ?= $(BENCH_BUILD)/data

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DMORVIK_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target morvik-convert
	cmake -S bench -B $(BENCH_BUILD)/runner -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD)/runner -j $(JOBS)
	$(BENCH_BUILD)/runner/run_bench --tool $(BENCH_BUILD)/morvik-convert --data $(BENCH_DATA)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
