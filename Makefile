# SPDX-License-Identifier: GPL-3.0-or-later
# make run   sets up this machine, builds, and starts the program on the bundled demo.
# make test  sets up this machine, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
#            and runs every test.
# make deb   builds the Debian source and binary packages from debian/ (dpkg-buildpackage) on a
#            copy of the sources in build-deb/, and leaves the .dsc, the .deb files, the
#            .buildinfo and the .changes in build-deb/.
# make fuzz  runs every fuzz target for FUZZ_SECONDS (60) seconds.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
DEB_BUILD_DIR ?= build-deb
JOBS ?= $(shell nproc)

FUZZ_SECONDS ?= 60

.PHONY: setup build run test deb fuzz format clean

setup:
	scripts/setup

build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWFB_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	scripts/run-demo $(BUILD_DIR)

test: setup
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWFB_SANITIZE=ON \
	    -DWFB_WERROR=ON
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# dpkg-buildpackage writes its results beside the source folder, so it builds a copy of the
# sources (in a git checkout those git knows and new ones not ignored, else all but the build
# folders) inside $(DEB_BUILD_DIR); ccache, where it is installed, keeps the second build short
# (without a base folder, which would make the source paths in the debugging data relative).
DEB_SOURCE = $(DEB_BUILD_DIR)/wiegenfestbote-$(shell dpkg-parsechangelog -SVersion)
deb: setup
	rm -rf $(DEB_BUILD_DIR)
	mkdir -p $(DEB_SOURCE)
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	    git ls-files -z -co --exclude-standard | \
	        xargs -0 sh -c 'for f; do [ -e "$$f" ] && printf "%s\0" "$$f"; done' sh | \
	        tar -c --null -T - | tar -x -C $(DEB_SOURCE); \
	else \
	    tar -c --exclude='./build*' --exclude=./.git . | tar -x -C $(DEB_SOURCE); \
	fi
	cd $(DEB_SOURCE) && PATH="/usr/lib/ccache:$$PATH" CCACHE_BASEDIR= \
	    DEB_BUILD_OPTIONS="parallel=$(JOBS)" dpkg-buildpackage -us -uc

fuzz: setup
	scripts/fuzz $(FUZZ_SECONDS)

format:
	git ls-files -co --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(DEB_BUILD_DIR)
