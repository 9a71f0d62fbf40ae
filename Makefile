# Thin wrapper around CMake so that `make`, `make demo` and `make test` need no other step.
BUILD       ?= build
BUILD_ASAN  ?= build-asan
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test test-plain test-sanitize install clean fuzz deb

all: build

# The plain build, and with it the plain suite of `make test`, takes the hardening flags the
# package is built with (dpkg-buildflags, where present), with _FORTIFY_SOURCE=3: the
# library's run-time checks that abort `make deb` (a printf format whose %N$ numbers skip
# one, a copy beyond its buffer) then fail the suite too. Optimization and debug
# information stay the build type's, and source paths are not rewritten.
HARDENING_CXXFLAGS := $(filter-out -O% -g -ffile-prefix-map=% -fdebug-prefix-map=% -D_FORTIFY_SOURCE=%,\
  $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS 2>/dev/null || \
          echo -fstack-protector-strong -Wformat -Werror=format-security) \
  $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS 2>/dev/null)) \
  -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
HARDENING_LDFLAGS := $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS 2>/dev/null || \
                       echo -Wl,-z,relro -Wl,-z,now)

$(BUILD)/CMakeCache.txt:
	CXXFLAGS="$(strip $(HARDENING_CXXFLAGS) $(CXXFLAGS))" LDFLAGS="$(strip $(HARDENING_LDFLAGS) $(LDFLAGS))" \
	  cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash examples/demo.sh $(BUILD)/opl

test: test-plain test-sanitize

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(BUILD_ASAN)/CMakeCache.txt:
	cmake -S . -B $(BUILD_ASAN) -DOPL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

test-sanitize: $(BUILD_ASAN)/CMakeCache.txt
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, left in $(DEB_DIR); installs missing build dependencies with apt-get.
DEB_DIR ?= $(BUILD)/deb
deb:
	bash tools/build_deb.sh $(DEB_DIR) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)

# Fuzzing with libFuzzer (clang): every target runs for FUZZ_SECONDS, all at once, each
# with FUZZ_WORKERS processes; any finding fails. FUZZ_TARGETS="extract" runs only that
# one. `make test` only replays the corpus.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DOPL_FUZZ=ON -DOPL_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_summary fuzz_directory fuzz_extract fuzz_extract_memory fuzz_obr fuzz_tape fuzz_corpus
	bash fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)
