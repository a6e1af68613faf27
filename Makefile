# The two entry points; each does all set-up on a fresh Debian 12 machine.
.PHONY: run test bench build soak soak-loop bench-idle bench-memory bench-flood bench-playback bench-subscriber-flood bench-show-memory bench-show-apply bench-http bench-http-bodies bench-show-quota bench-show-adoption

run: build
	./build/src/app/tolvane-player

test:
	scripts/test.sh

build:
	scripts/install-deps.sh
	CC=clang CXX=clang++ cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_BENCHMARKS=ON -DTOLVANE_LINE_TABLES_ONLY=OFF >/dev/null
	cmake --build build -j $$(nproc)

bench: build
	for b in build/bench/*/*_bench; do [ -x "$$b" ] && "$$b"; done

# Half an hour of a controller switching shows and pushing state updates at the player (as
# root: the test enters a network namespace of its own). The test suite runs a minute of it.
soak: build
	TOLVANE_SOAK_SECONDS=1800 ./build/tests/e2e/e2e_bound_tests --gtest_filter='SoakTest.*'

# What the player at rest costs, against an idle process (and, with
# TOLVANE_IDLE_BENCH_BASELINE=<another build of tolvane-player>, against that build), in rounds:
# one output showing a still for 15 s, and two outputs, a still and a waiting screen, over the
# 10 s that follow the first 5 s after the still came up.
bench-idle: build
	TOLVANE_IDLE_BENCH=1 ./build/tests/e2e/e2e_bound_tests --gtest_filter='Idle*Bench.*'

# The player's peak memory playing 1080p30 H.264 with sound, 2160p30 10-bit HEVC and 1080p60
# ProRes, each beside mpv's in the same run, in three rounds.
bench-memory: build
	command -v mpv >/dev/null || $$(test "$$(id -u)" -eq 0 || echo sudo) apt-get install -y mpv
	TOLVANE_MEMORY_BENCH=1 ./build/tests/e2e/e2e_bound_tests --gtest_filter='Clips/MemoryTest.*' \
	  --gtest_repeat=3

# Half an hour of a 1080p clip with sound looping every 2 s: the player's memory after the first
# loop against its memory at the end. The test suite runs 40 s of it.
soak-loop: build
	TOLVANE_LOOP_SECONDS=1800 ./build/tests/e2e/e2e_bound_tests --gtest_filter='LoopMemoryTest.*'

# The processor time of playing 1080p30 H.264 with sound, on one output and on two outputs each
# playing a clip of its own, against mpv's OpenGL output doing the same, alternated in one run;
# with each output's presented pictures and missed refreshes, and the X server's share apart.
bench-playback: build
	command -v mpv >/dev/null || $$(test "$$(id -u)" -eq 0 || echo sudo) apt-get install -y mpv
	TOLVANE_PLAYBACK_BENCH=1 ./build/tests/e2e/e2e_bound_tests --gtest_filter='*PlaybackBench.*'

# Scans from one address while another sends ten costly compressed datagrams a second: answer
# times and the player's peak memory against its idle memory. A controller's scans and states
# while 200 addresses send costly states, against the same without them; what 200 forged
# addresses renewing their subscriptions draw, and what a controller the player serves gets.
# Newcomers each scanning once while 200 addresses send costly states, on free cores and at half
# a core (it fails when one is not answered within 1 s).
bench-flood: build
	TOLVANE_FLOOD_BENCH=1 ./build/tests/e2e/e2e_bound_tests --gtest_filter='*FloodBench.*'

# 5,000 subscriptions from forged addresses over 20 s (loopback, in the tests' own network
# namespace): the bytes sent to them against the bytes they sent, and the announcements a
# controller subscribed before and one arriving during the flood get.
bench-subscriber-flood: build
	TOLVANE_SUBSCRIBER_FLOOD_BENCH=1 ./build/tests/remote/remote_bound_tests --gtest_filter='SubscriberFloodTest.FiveThousand*'

# What a show of 100,000 blank slides, POSTed as a controller's state-update, adds to the
# player's resident memory, and how long it takes to come up.
bench-show-memory: build
	TOLVANE_SHOW_MEMORY_BENCH=1 ./build/tests/e2e/e2e_bound_tests --gtest_filter='BigShowMemoryTest.AHundredThousand*'

# Applying shows of 10,000, 30,000 and 100,000 blank slides to fresh players: the time ratio,
# the longest stretch the main thread answered nothing, SIGTERM while applying, memory added.
bench-show-apply: build
	TOLVANE_SHOW_APPLY_BENCH=1 ./build/tests/e2e/e2e_bound_tests --gtest_filter='BigShowApplyBench.*'

# The status page from fresh addresses while 200 addresses hold idle or slowly trickling HTTP
# connections, while four heavy compressed bodies decode, and while sixteen addresses each send a
# whole large body (how long each waits for its status line); with the player's memory.
bench-http: build
	TOLVANE_HTTP_BENCH=1 ./build/tests/e2e/e2e_bound_tests --gtest_filter='HttpCrowdBench.*'

# Only the bodies, in three rounds: four heavy compressed ones decoding, four and sixteen large
# ones cut off midway (the player's peak and its memory 10 s later, each against its idle
# memory), and sixteen whole plain or compressed ones at once.
bench-http-bodies: build
	TOLVANE_HTTP_BENCH=1 ./build/tests/e2e/e2e_bound_tests \
	  --gtest_filter='HttpCrowdBench.Four*:HttpCrowdBench.Sixteen*' --gtest_repeat=3

# Large shows POSTed with the player held to a share of one core by a CPU cgroup quota (as
# root, cgroup v1's CPU controller): three of 120,000 slides at a quarter of a core, and three
# of 70,000 at half a core while 200 addresses each send a costly state a second; then two shows
# POSTed 0.3 s apart while a newcomer scans and a served controller sends a state a second (two
# of 120,000 slides on four cores and at half a core, two of 70,000 and two tiny ones at half a
# core beside the 200 addresses), with how many scans waited over 1 s and states over 3 s. Fails
# when a show is refused or does not come up.
bench-show-quota: build
	TOLVANE_SHOW_QUOTA_BENCH=1 ./build/tests/e2e/e2e_bound_tests --gtest_filter='ShowUnderQuotaBench.*'

# The main thread's processor time for adopting a prepared show of 120,000 slides, the way the
# player does it against the main thread making the item table and dropping the preparation
# itself, in turn in one run.
bench-show-adoption: build
	TOLVANE_SHOW_ADOPTION_BENCH=1 ./build/tests/output/output_adoption_bench
