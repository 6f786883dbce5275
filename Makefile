# A thin wrapper over CMake and CTest. `make run` and `make test` install
# whatever Debian packages are missing first.
BUILD    ?= build
SANBUILD ?= build-sanitize
JOBS     ?= $(shell nproc)

.PHONY: all deps build build-sanitize run test assets bench fuzz clean windows windows-deps test-windows dist
.PHONY: static static-deps dist-linux dist-windows test-dist

# `make assets` regenerates the committed files in assets/ from their sources.
include tools/assets.mk

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Starts the launcher in GAME (the current directory unless given), where it
# looks for vsid.exe, 117.sid, x64.exe and joltrak16k.crt; where there is
# neither game file, in the demo game's folder that the build makes ($(BUILD)/demo),
# with VICE's ROMs, settings and cache there too (scripts/run.sh).
GAME ?= .
run: build
	scripts/run.sh "$(BUILD)/launcher/quorbel" "$(BUILD)/demo" "$(GAME)"

# Every unit and end-to-end test, in the normal build, again in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, in the Windows
# build under Wine (with one Wine server for the whole run, see
# cmake/wine-server.sh), and the Linux archive of make dist in a minimal
# Debian 11 system and a minimal Debian 12 one (test-dist).
test: build build-sanitize dist-windows dist-linux
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)
	cmake/wine-server.sh ctest --test-dir $(WINBUILD)/quorbel --output-on-failure -j $(JOBS)
	ctest --test-dir $(STATICBUILD)/quorbel --output-on-failure

# The Windows program, cross-built with mingw-w64 into $(WINBUILD)/quorbel:
# launcher/quorbel.exe, statically linked. Its libraries are built once from
# Debian's sources into $(WINBUILD)/deps and reused while their versions
# match. Its tests run under Wine (make test-windows), against one Wine
# server that cmake/wine-server.sh starts before them and ends after them;
# the end-to-end ones borrow the X instruments and the title reference of
# the Linux build in $(BUILD).
WINBUILD ?= build-windows

windows-deps:
	@scripts/install-deps.sh --windows
	scripts/build-deps.sh windows $(CURDIR)/$(WINBUILD)/deps

windows: windows-deps
	cmake -S . -B $(WINBUILD)/quorbel -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DQUORBEL_WINDOWS_PREFIX=$(CURDIR)/$(WINBUILD)/deps \
	    -DQUORBEL_HOST_BUILD=$(CURDIR)/$(BUILD) \
	    -DQUORBEL_WINDOWS_ARCHIVE=$(CURDIR)/$(WINDOWS_ARCHIVE)
	cmake --build $(WINBUILD)/quorbel -j $(JOBS)

test-windows: build dist-windows
	cmake/wine-server.sh ctest --test-dir $(WINBUILD)/quorbel --output-on-failure -j $(JOBS)

# The Linux release binary in $(STATICBUILD)/quorbel: SDL2, FreeType,
# libpng, libjpeg-turbo, xkbcommon, zlib, libstdc++ and libgcc linked in,
# so that it needs only glibc and the X11 client libraries. It and its
# libraries are built with Debian 11's gcc 10 and glibc 2.31 inside a
# minimal Debian 11 system (scripts/build-root.sh, made once and kept in
# ~/.cache/quorbel), so that it runs with glibc 2.31 and later; this needs
# root. The libraries are built once from the same Debian 12 sources as the
# Windows ones into $(STATICBUILD)/deps and reused while their versions
# match. The build (`make build`, $(BUILD)) stays on this machine's Debian
# and its shared libraries: the tests and the sanitizers run there.
STATICBUILD ?= build-static
VERSION := 0.5
LINUX_ARCHIVE := dist/quorbel-$(VERSION)-linux-x86_64.tar.gz
WINDOWS_ARCHIVE := dist/quorbel-$(VERSION)-windows-x86_64.zip

static-deps:
	@scripts/install-deps.sh --static
	scripts/build-deps.sh linux $(CURDIR)/$(STATICBUILD)/deps

# The source tree and $(STATICBUILD) are bound into the build system at
# their own paths, so the build tree there is the one ctest runs from here.
# A build tree that another system configured is made again.
IN_BUILD_ROOT = scripts/build-root.sh run --bind $(CURDIR) --bind $(STATICBUILD) \
	--bind $(STATICBUILD)/deps --cd $(CURDIR) --

static: static-deps
	@system=$$(scripts/build-root.sh path) && mark=$(STATICBUILD)/quorbel/build-root.txt && \
	if [ "$$(cat $$mark 2>/dev/null)" != "$$system" ]; then \
	    rm -rf $(STATICBUILD)/quorbel && mkdir -p $(STATICBUILD)/quorbel && echo "$$system" > $$mark; \
	fi
	$(IN_BUILD_ROOT) cmake -S . -B $(STATICBUILD)/quorbel -DCMAKE_BUILD_TYPE=Release \
	    -DQUORBEL_LINUX_PREFIX=$(CURDIR)/$(STATICBUILD)/deps \
	    -DQUORBEL_HOST_BUILD=$(CURDIR)/$(BUILD) \
	    -DQUORBEL_ARCHIVE=$(CURDIR)/$(LINUX_ARCHIVE)
	$(IN_BUILD_ROOT) cmake --build $(STATICBUILD)/quorbel -j $(JOBS)

# The two archives in dist/: quorbel.exe and the Linux binary, stripped, each
# with the player's README (docs/QUORBEL.txt), the project's licence as
# QUORBEL-LICENSE.txt and the third-party notices as QUORBEL-THIRD-PARTY.txt
# (scripts/third-party-notices.py: every library built into that binary with
# its licence text, from the libraries' sources that build-deps.sh keeps and
# from Debian's packages of the compilers' runtimes). Every file's name
# begins with quorbel, so none overwrites a file of the game's folder; the
# zip's texts have CR LF line ends. The Linux one also holds
# install-desktop-entry.sh and the icons it installs (icons/quorbel-<size>.png,
# made from the embedded icon).
DIST_TEXTS := QUORBEL.txt QUORBEL-LICENSE.txt QUORBEL-THIRD-PARTY.txt

dist: dist-windows dist-linux
	@ls -l dist

dist-windows: windows
	rm -rf dist/stage-windows && mkdir -p dist/stage-windows
	x86_64-w64-mingw32-strip -o dist/stage-windows/quorbel.exe $(WINBUILD)/quorbel/launcher/quorbel.exe
	cp docs/QUORBEL.txt dist/stage-windows/QUORBEL.txt
	cp LICENSE dist/stage-windows/QUORBEL-LICENSE.txt
	/usr/bin/python3 scripts/third-party-notices.py windows $(WINBUILD)/deps dist/stage-windows/QUORBEL-THIRD-PARTY.txt
	cd dist/stage-windows && for f in $(DIST_TEXTS); do sed -i 's/$$/\r/' $$f; done
	rm -f $(WINDOWS_ARCHIVE)
	cd dist/stage-windows && zip -q -X ../../$(WINDOWS_ARCHIVE) quorbel.exe $(DIST_TEXTS)
	rm -rf dist/stage-windows

dist-linux: static
	rm -rf dist/stage-linux && mkdir -p dist/stage-linux
	strip -o dist/stage-linux/quorbel $(STATICBUILD)/quorbel/launcher/quorbel
	cp docs/QUORBEL.txt dist/stage-linux/QUORBEL.txt
	cp LICENSE dist/stage-linux/QUORBEL-LICENSE.txt
	/usr/bin/python3 scripts/third-party-notices.py linux $(STATICBUILD)/deps dist/stage-linux/QUORBEL-THIRD-PARTY.txt \
	    --root "$$(scripts/build-root.sh path)"
	cp scripts/install-desktop-entry.sh dist/stage-linux/
	/usr/bin/python3 tools/make_icon_pngs.py assets/icon.ico dist/stage-linux/icons
	rm -f $(LINUX_ARCHIVE)
	tar -C dist/stage-linux --owner=0 --group=0 -czf $(LINUX_ARCHIVE) quorbel $(DIST_TEXTS) \
	    install-desktop-entry.sh icons
	rm -rf dist/stage-linux

# The Linux archive as users get it, unpacked into a minimal Debian 11
# system and a minimal Debian 12 one (each made once with mmdebstrap and
# kept in ~/.cache/quorbel) and run there on a private Xvfb:
# tests/dist/test_archive.py. Needs root.
test-dist: build dist-linux
	ctest --test-dir $(STATICBUILD)/quorbel --output-on-failure

build-sanitize: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORBEL_SANITIZE=ON
	cmake --build $(SANBUILD) -j $(JOBS)

# `make fuzz` builds the libFuzzer programs with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own folder and runs each for
# FUZZ_SECONDS, starting from its seed corpus in tests/fuzz/corpus/<target>.
# What a run adds to the corpus stays in $(FUZZBUILD)/corpus/<target>; a crash,
# leak or hang is written to $(FUZZBUILD)/findings/<target>/ and stops the run.
FUZZBUILD    ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= images commandline keyboard
FUZZ_FLAGS   ?= -timeout=30 -rss_limit_mb=3000 -print_final_stats=1

fuzz:
	@scripts/install-deps.sh --fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUORBEL_SANITIZE=ON -DQUORBEL_FUZZ=ON
	cmake --build $(FUZZBUILD) -j $(JOBS) --target $(addsuffix _fuzzer,$(FUZZ_TARGETS))
	@set -e; for t in $(FUZZ_TARGETS); do \
	    mkdir -p $(FUZZBUILD)/corpus/$$t $(FUZZBUILD)/findings/$$t; \
	    echo "== fuzzing $$t for $(FUZZ_SECONDS) s"; \
	    $(FUZZBUILD)/tests/fuzz/$${t}_fuzzer -max_total_time=$(FUZZ_SECONDS) $(FUZZ_FLAGS) \
	        -artifact_prefix=$(FUZZBUILD)/findings/$$t/ \
	        $(FUZZBUILD)/corpus/$$t tests/fuzz/corpus/$$t; \
	done

# Benchmarks of a Release build in build-bench/: the in-process
# micro-benchmarks and the real binary on private X servers, each figure
# next to its floor. Prints the table and writes it to bench/RESULTS.md.
# BEFORE=<a quorbel binary of an earlier tree> measures it alongside.
bench:
	scripts/install-deps.sh --bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORBEL_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	/usr/bin/python3 bench/run_bench.py --build build-bench --out bench/RESULTS.md $(if $(BEFORE),--before $(BEFORE))

# Everything the builds, the tests and make dist write into the tree. The
# minimal Debian systems in ~/.cache/quorbel are kept (made once per machine).
clean:
	rm -rf $(BUILD) $(SANBUILD) $(WINBUILD) $(STATICBUILD) build-bench $(FUZZBUILD) dist
	find . -name __pycache__ -type d -prune -exec rm -rf {} +
