# The two entry points; each does all set-up on a fresh Debian 12 machine.
.PHONY: run test bench build

run: build
	./build/src/app/tolvane-player

test:
	scripts/test.sh

build:
	scripts/install-deps.sh
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $$(nproc)

bench: build
	for b in build/bench/*/*_bench; do [ -x "$$b" ] && "$$b"; done
