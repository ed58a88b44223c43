# The two set-up commands of the README: `make play` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: play test setup build asan tsan bench clean

setup:
	@bash scripts/setup

$(BUILD)/build.ninja: | setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) >/dev/null

build: setup $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

play: build
	./$(BUILD)/ringshot

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) asan tsan

# Every suite again under AddressSanitizer + UBSan (the engine's among them), and the concurrency
# tests under ThreadSanitizer.
asan: setup
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DRINGSHOT_SANITIZE=address -DRINGSHOT_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

tsan: setup
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DRINGSHOT_SANITIZE=thread -DRINGSHOT_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target services_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L '^services$$' --timeout 600

BENCHES := $(notdir $(basename $(wildcard bench/*.cpp)))

bench: build
	@for b in $(BENCHES); do ./$(BUILD)/$$b || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
