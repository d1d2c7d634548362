# make run   sets up this machine, builds, and starts the program on the bundled demo.
# make test  sets up this machine, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
#            and runs every test.
# make deb   builds the Debian package build-deb/wiegenfestbote_<version>_<arch>.deb.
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

# Release, with Debian's hardening flags, laid out as Debian wants it.
deb: setup
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	    cmake -S . -B $(DEB_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DWFB_TESTS=OFF \
	    -DWFB_BENCH=OFF -DWFB_DEBIAN=ON
	cmake --build $(DEB_BUILD_DIR) -j $(JOBS)
	cd $(DEB_BUILD_DIR) && cpack -G DEB

fuzz: setup
	scripts/fuzz $(FUZZ_SECONDS)

format:
	git ls-files -co --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(DEB_BUILD_DIR)
