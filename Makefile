# The two commands of the README:
#   make run   install what is needed, build, start Quorl
#   make test  install what is needed, build, run every test in parallel
# SANITIZE=address (ASan + UBSan) or SANITIZE=thread builds in a folder of its own.
# WERROR=ON makes the project's warnings errors (CI sets it; a user's build
# keeps them warnings).

SANITIZE ?=
WERROR ?= OFF
JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),)
  BUILD ?= build
  BUILD_TYPE ?= RelWithDebInfo
else
  BUILD ?= build-$(SANITIZE)
  BUILD_TYPE ?= Debug
  # clang instruments for the sanitizers at about a third of GCC's cost
  # (ASan + UBSan, unoptimised): the sanitizer builds are most of what CI and
  # a developer compile. A folder configured before keeps its compiler.
  COMPILERS ?= CC=clang CXX=clang++
endif
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
CMAKE_FLAGS ?=

.PHONY: deps deps-tests configure build test run tsan tsan-threaded tsan-threaded-build asan bench bench-all fuzz clean format

deps:
	@bash scripts/install-deps.sh

# What the tests use besides: the programs people change files with.
deps-tests:
	@bash scripts/install-deps.sh --tests

configure: deps
	@$(COMPILERS) cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DQUORL_SANITIZE=$(SANITIZE) -DQUORL_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# A test process that runs longer than this has hung. ThreadSanitizer runs
# the code five to fifteen times slower than the other builds: the slowest
# suites (a minute under ASan) need more than the usual bound beside others.
TEST_TIMEOUT ?= $(if $(filter thread,$(SANITIZE)),900,300)

test: build deps-tests
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout $(TEST_TIMEOUT)

# Only the program and what it links, not the tests.
run: configure
	@cmake --build $(BUILD) --target quorl -j $(JOBS)
	@$(BUILD)/quorl

asan:
	@$(MAKE) test SANITIZE=address

tsan:
	@$(MAKE) test SANITIZE=thread

# ThreadSanitizer over the test programs of the code that starts threads of
# its own (what CI runs): the platform's, the folder store's, the watchers'
# and operations', the browser's and the program's. Only those executables
# and the libraries they link are built, and their suites that start no
# thread (the tree's checks run by the program's tests) are left out.
TSAN_TESTS ?= platform_tests fm_model_tests fm_ops_tests fm_browser_tests quorl_program_tests
TSAN_SKIP ?= quorl_program_tests:(BuiltLayerCheck|LayerCheck|RelayCheck|ReadmeClaims|InstallTest)
TSAN_BUILD ?= build-thread
empty :=
space := $(empty) $(empty)
tsan-threaded-build:
	@$(MAKE) configure SANITIZE=thread BUILD=$(TSAN_BUILD)
	@cmake --build $(TSAN_BUILD) --target $(TSAN_TESTS) -j $(JOBS)

tsan-threaded: deps-tests tsan-threaded-build
	@cd $(TSAN_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 900 \
	  -R "^($(subst $(space),|,$(strip $(TSAN_TESTS)))):" -E "^($(TSAN_SKIP))$$"

# The speed goals beside their peers, as one table (see bench/compare.sh).
bench: deps
	@JOBS=$(JOBS) bash bench/compare.sh

# Every benchmark executable in full.
bench-all: deps
	@cmake -S . -B build-bench -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF -DQUORL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

# Each fuzzer runs FUZZ_SECONDS on its seed corpus under fuzz/corpus/<name>
# (every one, also after one has failed; the failed ones are listed at the end),
# within the limits an input must keep: an input that runs over 5 s, or a
# process over 2 GiB, or one allocation over 512 MiB, is a finding. Leaks of
# system libraries that never free what they are given (the tests'
# suppressions) are not.
FUZZ_SECONDS ?= 60
FUZZ_LIMITS ?= -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=512
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORL_TESTS=OFF -DQUORL_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@failed=""; for f in build-fuzz/fuzz_*; do \
	  name=$${f#build-fuzz/fuzz_}; mkdir -p build-fuzz/corpus-$$name; \
	  echo "== $$name"; \
	  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/app/data/lsan.supp:$$LSAN_OPTIONS" \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) $(FUZZ_LIMITS) build-fuzz/corpus-$$name fuzz/corpus/$$name \
	    || failed="$$failed $$name"; \
	done; \
	if [ -n "$$failed" ]; then echo "Fuzz targets that failed:$$failed"; exit 1; fi

clean:
	rm -rf build build-address build-thread build-bench build-fuzz

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
