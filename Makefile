# SPDX-License-Identifier: MIT
# Entry points: `make run` builds and opens Morvane on an example bus; `make test` builds and runs
# every test. Both install the Debian packages they need first (scripts/install-deps).
.PHONY: deps build test asan-test run clean pictures

BUS ?= buses/quarnel-alone.lspci

deps:
	@scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

test: build
	ctest --preset default

asan-test: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

run: build
	@scripts/run-morvane build/default/morvane "$(BUS)"

# Builds the Debian package build/default/morvane_<version>_<arch>.deb; install it with
# sudo apt install ./build/default/morvane_*.deb (packaging/README-install.md).
.PHONY: deb
deb: build
	cd build/default && cpack -G DEB

# Gives the opener of an install under PREFIX its capability (asks for sudo):
# make setcap-opener PREFIX=~/.local
.PHONY: setcap-opener
setcap-opener:
	@test -n "$(PREFIX)" || { echo "usage: make setcap-opener PREFIX=~/.local" >&2; exit 2; }
	sudo scripts/setcap-opener "$(PREFIX)"

clean:
	rm -rf build

# Renders the window in each state to docs/pictures/*.png (shown in the README).
pictures: build
	QT_QPA_PLATFORM=offscreen build/default/tests/take_pictures buses docs/pictures

# Runs every benchmark and prints a table of ratios (bench/README.md); takes about two minutes.
.PHONY: bench
bench: build
	@bench/run-all build/default
