# Lexidrift: `make run` and `make test` work on a fresh Debian machine; both
# install the missing Debian packages first (with sudo when not root).

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

# The last line: what the shard recipes run on (GNU parallel, rsync, ssh) and
# the real engines their tests start (sshd, munge, Slurm; ps from procps).
PACKAGES := cmake g++ ninja-build pkg-config libgtest-dev libbenchmark-dev \
            qt6-base-dev qt6-base-dev-tools \
            qt6-svg-dev libxcb1-dev fonts-dejavu-core xvfb xauth \
            openbox fluxbox xdotool xclip x11-utils imagemagick dbus-daemon at-spi2-core \
            python3-gi gir1.2-atspi-2.0 python3-numpy python3-pytest \
            help2man desktop-file-utils appstream dpkg-dev file man-db \
            python3-dev pybind11-dev python3-matplotlib parallel \
            rsync openssh-client openssh-server munge slurmctld slurmd slurm-client procps \
            libtomlplusplus-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build test test-fast asan run bench bench-compare screenshots package clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The windowless core and its tests again, with AddressSanitizer and
# UndefinedBehaviorSanitizer: an out-of-range index or an overflow fails.
$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DLEXIDRIFT_GUI=OFF -DLEXIDRIFT_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory asan

run: build
	@if [ -x $(BUILD)/lexidrift ]; then ./$(BUILD)/lexidrift; else ./$(BUILD)/cli/lexidrift-cli run; fi

# Pinned to one core (BENCH_CPU), repeated, medians: the engine beside its
# serial reference and each kernel set; the command line's steady state
# with each kernel set; the heavy sweep and a three-factor study in one
# process against every core.
# The repetitions interleave (each set's run beside the others' as the
# machine's speed drifts).
BENCH_CPU ?= 2
bench: build
	taskset -c $(BENCH_CPU) ./$(BUILD)/bench/engine_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
	  --benchmark_enable_random_interleaving=true
	sh bench/cli_steady_state.sh ./$(BUILD)/cli/lexidrift-cli $(BENCH_CPU)
	./$(BUILD)/bench/jobs_bench
	sh bench/study_bench.sh ./$(BUILD)/cli/lexidrift-cli

# This build's engine against another build's, BASELINE=.../bench/engine_bench
# (e.g. a worktree of an earlier commit): short runs alternating on one core,
# the ratio taken within each round.
bench-compare: build
	@test -n "$(BASELINE)" || { echo "make bench-compare BASELINE=path/to/engine_bench"; exit 2; }
	python3 bench/compare_builds.py ./$(BUILD)/bench/engine_bench $(BASELINE) --cpu $(BENCH_CPU)

# The guide's pictures (docs/images/), made by the application itself on a
# private X display under openbox.
screenshots: build
	LEXIDRIFT_BUILD=$(abspath $(BUILD)) LEXIDRIFT_APP=$(abspath $(BUILD))/lexidrift \
	  tests/display/with-display.sh --wm openbox /usr/bin/python3 -B docs/screenshots.py

# The Debian package: $(BUILD)/lexidrift_<version>_<arch>.deb.
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
