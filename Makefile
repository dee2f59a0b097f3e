# Top-level build: host tools and tests (build/host), Windows stubs (build/win32).
HOST := build/host
WIN := build/win32
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 180

.PHONY: all deps build build-host build-win32 build-stub32 test demo bench fuzz check-memory screenshots install clean

all: build

deps:
	bash tools/install-deps.sh build/locale

build: deps build-host build-win32

build-host:
	cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=Release -DSFX_WIN32_BUILD=$(abspath $(WIN)) >/dev/null
	cmake --build $(HOST) -j $(JOBS)

# The Windows stubs need the host build's post-link tool.
build-win32: build-host
	cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
	      -DSFX_HOST_TOOLS=$(abspath $(HOST)) >/dev/null
	cmake --build $(WIN) -j $(JOBS)

# The Linux runners with the core compiled for i686 with the stubs' options: build/stub32/lhasfx
# and build/stub32/rarsfx measure the code Windows users run (make bench).
STUB32 := build/stub32
# A round trip through each checks the build (the writers come from the host build).
build-stub32: deps build-host
	cmake -S . -B $(STUB32) -DCMAKE_TOOLCHAIN_FILE=cmake/host-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	cmake --build $(STUB32) -j $(JOBS)
	bash tools/stub32/smoke.sh

# The stub build's round trips come first: cheap, and they catch core code that only works on
# 64-bit hosts.
test: build build-stub32
	ctest --test-dir $(HOST) --output-on-failure -j $(JOBS)

# Packs the bundled sample folder into a self-extractor and unpacks it with the Linux runner.
demo: build
	bash tools/demo.sh

# Decoding speed against libdeflate-gunzip and gzip -d, of the runners and of the stub build, and
# the real stubs under Wine; every tools/bench/bench_*.sh adds its figures, then one summary.
bench: build build-stub32
	bash tools/bench/run.sh

# mksfx, the Linux runners and the two stubs: PREFIX/bin and PREFIX/share/wendrel-sfx.
PREFIX ?= /usr/local
install: build
	cmake --install $(HOST) --prefix $(PREFIX)

# libFuzzer targets (clang) over the parsers and decoders, FUZZ_SECONDS each, seeds from the
# writers, corpus and findings in build/fuzz.
fuzz: build-host
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_DIR=$(abspath build/fuzz) HOST_BIN=$(abspath $(HOST)) bash tools/fuzz/run.sh

# All host tests again in a build with the address and undefined-behaviour sanitizers.
ASAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
check-memory: deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_SANITIZE=ON -DSFX_WIN32_BUILD=$(abspath $(WIN)) \
	      "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(ASAN_FLAGS)" >/dev/null
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

clean:
	rm -rf build

# Pictures of the stubs' dialogs and message boxes under Wine, as PNG files in build/screenshots.
screenshots: build
	bash tests/wine/screenshots.sh build/screenshots
