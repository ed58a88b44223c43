# The two set-up commands of the README: `make play` and `make test`.
BUILD         ?= build
ASAN_BUILD    ?= build-asan
TSAN_BUILD    ?= build-tsan
RELEASE_BUILD ?= build-release
FUZZ_BUILD    ?= build-fuzz
# Seconds each fuzz target runs: `make fuzz` for long, `make test` (through fuzz-ci) for short.
FUZZ_SECONDS    ?= 300
FUZZ_CI_SECONDS ?= 20
FUZZ_TARGETS  := http_request request_body backend_wire document_value prefs_file headless_script seed_file
WEB_BUILD     ?= build-web
BENCH_OUT     ?= $(BUILD)/bench-results
JOBS          ?= $(shell nproc)
CMAKE_GEN     := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Development and CI builds stop at any warning; a player's `make play` does not.
DEV_FLAGS     := -DRINGSHOT_WERROR=ON
# The test build keeps full optimisation but only line tables: a clean CI build links faster.
TEST_FLAGS    := "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# Sanitizer builds exist to run the tests: less optimisation and line tables only build them
# in about half the time, and reports still name file and line. AddressSanitizer's build is not
# optimised at all (its biggest batch, the server's, compiles in half the time of -O1); the
# ThreadSanitizer's keeps -O1, as its tests are the busy ones.
SAN_FLAGS     := "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DRINGSHOT_BENCH=OFF
ASAN_FLAGS    := "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" -DRINGSHOT_BENCH=OFF
# The builds of `make test` compile the sources in batches (a unity build, about half the time
# of a clean build) and link with mold when it is there.
CI_FLAGS       = -DRINGSHOT_UNITY=ON -DRINGSHOT_LINKER=$(shell command -v mold >/dev/null && echo mold)
# Tests run at once: most wait on servers, processes and the disk rather than compute.
TEST_JOBS     ?= $(shell echo $$(( $(JOBS) * 2 )))
# The stages of `make test`, in order, each a target of its own (`make asan`); each says how long
# it took. A new stage is a target added here.
TEST_STAGES   := check asan tsan release fuzz-ci web-test

.PHONY: play server server-lan test check setup build asan tsan release bench clean fuzz fuzz-ci fuzz-build web web-test web-bench

setup:
	@bash scripts/setup

$(BUILD)/build.ninja: | setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) >/dev/null

# Everything: the game, every test suite and the benchmarks.
build: setup $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

# Only what playing needs.
play: setup $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target ringshot
	$(BUILD)/ringshot

# The shared-world server alone, on 127.0.0.1:8470 (SERVER_ARGS adds options).
server: setup $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target ringshot-server
	$(BUILD)/server/ringshot-server $(SERVER_ARGS)

# The same for phones on the network: HTTPS on every address at port 8470, with a self-signed
# certificate for this machine's names made once in TLS_DIR (accepted once in each browser);
# plain http://HOST:8470/ is sent to https.
TLS_DIR ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/ringshot-server/tls
server-lan: setup $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target ringshot-server
	scripts/make-cert $(TLS_DIR)
	$(BUILD)/server/ringshot-server --listen 0.0.0.0:8470 --tls-cert $(TLS_DIR)/cert.pem \
	  --tls-key $(TLS_DIR)/key.pem $(SERVER_ARGS)

test: setup
	@for stage in $(TEST_STAGES); do \
	  start=$$(date +%s); \
	  $(MAKE) --no-print-directory $$stage || { echo "test: stage $$stage failed"; exit 1; }; \
	  echo "test: stage $$stage took $$(( $$(date +%s) - start )) s"; \
	done

# Everything (the game, every suite, the benchmarks and tools) with warnings as errors, and every
# test.
check: setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) $(DEV_FLAGS) $(TEST_FLAGS) $(CI_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

# Every suite again under AddressSanitizer + UBSan (the engine's among them), and the concurrency
# tests under ThreadSanitizer; each builds only the suites it runs and what they start.
asan: setup
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DRINGSHOT_SANITIZE=address $(ASAN_FLAGS) $(DEV_FLAGS) $(CI_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target ringshot_suites
	cd $(ASAN_BUILD) && RINGSHOT_RUNS_FROM=$(abspath $(BUILD))/replay-runs ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

tsan: setup
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DRINGSHOT_SANITIZE=thread $(SAN_FLAGS) $(DEV_FLAGS) $(CI_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target services_tests server_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(TEST_JOBS) -L '^(services|server)$$' --timeout 600

# A user's build: plain Release with the system compiler and its defaults, warnings allowed
# (compiled in batches like the other stages).
release: setup
	@cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release $(CI_FLAGS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target ringshot
	$(RELEASE_BUILD)/ringshot --version
	@# The runs the plain stage of `make test` recorded reproduce on this build too, digest for digest.
	@if [ -d $(BUILD)/replay-runs ]; then $(RELEASE_BUILD)/ringshot replay verify $(BUILD)/replay-runs/*.run; fi

# The libFuzzer targets of fuzz/, built with clang apart from the GCC builds.
fuzz-build: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DRINGSHOT_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target for FUZZ_SECONDS from its checked-in corpus (fuzz/corpus/T); what it learns stays in
# $(FUZZ_BUILD)/corpus/T. A crash, a leak or a hang stops here, its input saved as
# $(FUZZ_BUILD)/T-crash-* to be added to fuzz/corpus/T once mended.
fuzz: fuzz-build
	@$(MAKE) --no-print-directory -j $(JOBS) $(addprefix fuzz-run-,$(FUZZ_TARGETS))

# One target's run; `fuzz` runs JOBS of them at once (each fuzzer is one process on one core).
fuzz-run-%:
	@mkdir -p $(FUZZ_BUILD)/corpus/$*
	@echo "fuzz: $* for $(FUZZ_SECONDS) s"
	@$(FUZZ_BUILD)/fuzz/fuzz_$* -max_total_time=$(FUZZ_SECONDS) -timeout=10 -max_len=70000 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/$*- $(FUZZ_BUILD)/corpus/$* fuzz/corpus/$* \
	  >$(FUZZ_BUILD)/$*.log 2>&1 || { tail -n 60 $(FUZZ_BUILD)/$*.log; exit 1; }
	@echo "fuzz: $* $$(grep -h '^stat::number_of_executed_units' $(FUZZ_BUILD)/$*.log)"

fuzz-ci:
	@$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_CI_SECONDS)

BENCHES := $(notdir $(basename $(wildcard bench/*.cpp)))

# Every benchmark, then one table of their goal_ratio counters (OVER marks a goal not met).
# web_frames plays the web build in Chromium for WEB_BENCH_SECONDS: it is built first where
# emscripten and chromium are there (else that benchmark says it is skipped).
bench: build
	@rm -rf $(BENCH_OUT) && mkdir -p $(BENCH_OUT)
	@if command -v emcc >/dev/null && command -v chromium >/dev/null; then \
	  $(MAKE) --no-print-directory web && cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null; \
	fi
	@for b in $(BENCHES); do \
	  RINGSHOT_WEB_DIR=$(abspath $(WEB_BUILD))/game RINGSHOT_WEB_BENCH_SECONDS=$(WEB_BENCH_SECONDS) \
	  $(BUILD)/$$b --benchmark_out=$(BENCH_OUT)/$$b.json --benchmark_out_format=json || exit 1; \
	done
	@cmake -DRESULTS=$(BENCH_OUT) -P scripts/bench_table.cmake

# The game for browsers (emscripten), served by ringshot-server at /. Box2D, SQLite, libsodium,
# zlib and libpng are built once from Debian's sources into $(WEB_BUILD)/deps (scripts/setup
# installs emscripten, dpkg-dev and tcl for it).
web:
	@command -v emcc >/dev/null || { echo "make web needs Debian's emscripten: apt-get install emscripten"; exit 1; }
	@WEB_JOBS=$(JOBS) bash scripts/web_deps $(WEB_BUILD)/deps >/dev/null
	@emcmake cmake -S web -B $(WEB_BUILD)/game -G Ninja -DCMAKE_BUILD_TYPE=Release -DRINGSHOT_UNITY=ON \
	  -DRINGSHOT_WEB_DEPS=$(abspath $(WEB_BUILD))/deps/prefix >/dev/null
	@# Debian's emscripten finds its node modules there; a node from elsewhere does not look.
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)/game -j $(JOBS)

# The page played in a real Chromium on a phone-sized touch screen, from a real ringshot-server,
# beside a headless desktop player on the same server; its screenshots land in
# $(WEB_BUILD)/screens. `make test` runs it last.
web-test: web $(BUILD)/build.ninja
	@command -v chromium >/dev/null || { echo "make web-test needs Debian's chromium: apt-get install chromium"; exit 1; }
	@cmake --build $(BUILD) -j $(JOBS) --target ringshot-server ringshot
	@cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null
	cd tests/web && node play_test.mjs $(abspath $(BUILD))/server/ringshot-server $(abspath $(BUILD))/ringshot \
	  $(abspath $(WEB_BUILD))/game $(abspath $(WEB_BUILD))/screens

# The page's autoplay measured over WEB_BENCH_SECONDS (600): frame times and memory, as JSON.
WEB_BENCH_SECONDS ?= 600
web-bench: web $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target ringshot-server
	@cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null
	cd tests/web && node autoplay_bench.mjs $(abspath $(BUILD))/server/ringshot-server $(abspath $(WEB_BUILD))/game \
	  $(WEB_BENCH_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
