# The cross builds for Debian's other release architectures (cmake/debian-cross.cmake): each
# built in build-cross-<arch>/ with Debian's cross compiler and the architecture's own libraries
# (unpacked by mk/cross-sysroot.sh), and its unit tests and redirected end-to-end tests run
# under qemu-user, or for i386 natively: the amd64 kernel runs i386 programs itself (Debian 12's
# qemu-i386 would hang in the first pthread_create of any program). The light suite only: the
# rooms below, the program and the end-to-end runs with redirected input and output; the
# pseudo-terminal tests stay with the native build.
CROSS_ARCHES ?= arm64 armhf s390x i386
# The architectures whose tests run; the others are built only.
CROSS_RUN_ARCHES ?= arm64 armhf s390x i386
# The architectures whose programs run without qemu.
CROSS_NATIVE_ARCHES := i386
CROSS_BUILD_PREFIX ?= build-cross-
CROSS_TEST_ROOMS := keyboard;platform;runtime;numbers;files;convert
# arm64 differs from amd64 in the byte scan's vector path (NEON) alone: its convert tests and
# the end-to-end runs are enough there. armhf and i386 (32-bit, and i386's floating point in
# the x87's wider registers) and s390x (big-endian) run every room.
CROSS_TEST_ROOMS_arm64 := convert

# The cross compilers and qemu-user; the libraries come from cross-deps.
PACKAGES += g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu g++-i686-linux-gnu \
  qemu-user-static

space := $(empty) $(empty)
# Tests that cannot pass in a cross build, as regular expressions of their names, and why:
# the character sets, as the cross tree has no iconv modules and no locales of the target.
CROSS_LEFT_OUT := ^LocaleSet[.] ^FileNameCharset[.] ^TerminalCharset[.] \
  ^ConsoleKeyboardTest.SplitCharacterOfAnotherSetStaysWhole$$
# Under qemu-user also these:
CROSS_LEFT_OUT_QEMU := /Openat2$$ LinuxFileSystemTest.AbsoluteLinksIntoTheRootAreFollowed \
  ^RunEvents.AWaitEndsWhenAnEventIsSet$$ ^LinuxByteSource.AnInterruptedWaitIsNoEndAndLosesNothing$$ \
  ^EventFdWakerTest[.] LinuxFileSystemTest.APipeWithout
# - /Openat2: qemu-user has no openat2 system call; the other way beneath the root (Walk) runs.
# - AbsoluteLinksIntoTheRootAreFollowed: qemu looks for an absolute path below its -L folder
#   first, so a link's absolute target is not the host's file the test made.
# - The tests that wait until a thread stands in a call (tests/support/linux/blocked_thread.h): they
#   read the call's number in /proc, which under qemu is the host's, not the target's.
# The tests left out for an architecture, as one regular expression for ctest -E.
cross_left_out = $(subst $(space),|,$(strip $(CROSS_LEFT_OUT) \
  $(if $(filter $(1),$(CROSS_NATIVE_ARCHES)),,$(CROSS_LEFT_OUT_QEMU))))

# The arm64 Debian package of make package is built the Debian way: dpkg-buildpackage -aarm64
# with Debian's cross toolchain, and the arm64 build dependencies as multiarch packages (what
# dpkg-checkbuilddeps -aarm64 -Pcross,nocheck asks for, pkg-config's arm64 wrapper, and the C++
# runtime whose symbols dpkg-shlibdeps reads); its program runs under DEB_CROSS_RUNNER in the
# package tests. Installing libc6:arm64 brings the host's libc6 to the same version.
DEB_CROSS_ARCH := arm64
DEB_CROSS_RUNNER := qemu-aarch64-static
DEB_CROSS_PACKAGES := $(addsuffix :$(DEB_CROSS_ARCH),libncurses-dev pkg-config libstdc++6)
PACKAGES += crossbuild-essential-$(DEB_CROSS_ARCH)

.PHONY: cross-architectures cross-deps deb-cross-deps cross-tests \
  $(addprefix cross-tests-,$(CROSS_ARCHES)) $(addprefix check-cross-,$(CROSS_ARCHES))
TEST_STAGES += cross-tests

# The architectures added to dpkg, and apt's lists read again when they lack one (one apt-cache
# for all: each start of it reads every architecture's lists, some seconds).
cross-architectures: deps
	@arches="$(sort $(CROSS_ARCHES) $(DEB_CROSS_ARCH))"; for a in $$arches; do \
	  dpkg --print-foreign-architectures | grep -qx $$a || { $(SUDO) dpkg --add-architecture $$a; update=1; }; \
	done; \
	if [ -z "$$update" ]; then \
	  known=$$(apt-cache policy $$(for a in $$arches; do printf 'libgtest-dev:%s ' $$a; done) | \
	    grep -c 'Candidate: [0-9]'); \
	  [ "$$known" = "$$(echo $$arches | wc -w)" ] || update=1; \
	fi; \
	if [ -n "$$update" ]; then $(SUDO) apt-get update -qq; fi

# Each architecture's libraries unpacked below its build folder, the four fetched side by side.
cross-deps: cross-architectures
	@pids=""; for a in $(CROSS_ARCHES); do \
	  sh mk/cross-sysroot.sh $$a $(CROSS_BUILD_PREFIX)$$a & pids="$$pids $$!"; \
	done; failed=0; for p in $$pids; do wait $$p || failed=1; done; exit $$failed

# The multiarch packages of the arm64 Debian package's build.
deb-cross-deps: cross-architectures
	@missing=""; for p in $(DEB_CROSS_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# Every architecture is built and tested, even after one failed; the stage fails if any did.
cross-tests: cross-deps
	@failed=""; for a in $(CROSS_ARCHES); do \
	  $(MAKE) --no-print-directory cross-tests-$$a || failed="$$failed $$a"; \
	done; \
	if [ -n "$$failed" ]; then echo "cross tests failed for:$$failed"; exit 1; fi

$(addprefix cross-tests-,$(CROSS_ARCHES)): cross-tests-%:
	@[ -f $(CROSS_BUILD_PREFIX)$*/build.ninja ] || cmake -S . -B $(CROSS_BUILD_PREFIX)$* -G $(GENERATOR) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DMORVIK_CROSS_ARCH=$* \
	  -DMORVIK_CROSS_SYSROOT=$(CROSS_BUILD_PREFIX)$*/sysroot \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
	  -DMORVIK_TERMINAL_TESTS=OFF -DMORVIK_WERROR=ON \
	  "-DMORVIK_TEST_ROOMS=$(or $(CROSS_TEST_ROOMS_$*),$(CROSS_TEST_ROOMS))"
	cmake --build $(CROSS_BUILD_PREFIX)$* -j $(JOBS) \
	  $(if $(filter $*,$(CROSS_RUN_ARCHES)),,--target morvik-convert)
	@if echo " $(CROSS_RUN_ARCHES) " | grep -q " $* "; then \
	  $(MAKE) --no-print-directory check-cross-$*; \
	else echo "only the program is built for $*: its tests do not run (see CROSS_RUN_ARCHES in mk/cross.mk)"; fi

$(addprefix check-cross-,$(CROSS_ARCHES)): check-cross-%:
	@cd $(CROSS_BUILD_PREFIX)$* && ctest --output-on-failure -j $(JOBS) -E '$(call cross_left_out,$*)'; \
	  status=$$?; sh $(CURDIR)/tests/tools/skip_reasons.sh $(abspath $(CROSS_BUILD_PREFIX)$*) \
	  "the $* tests $(if $(filter $*,$(CROSS_NATIVE_ARCHES)),run natively,under qemu)"; exit $$status
