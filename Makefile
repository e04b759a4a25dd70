# SPDX-License-Identifier: MIT
# Entry points: `make run` builds and opens Morvane on an example bus; `make test` builds and runs
# every test. Each target first installs the Debian packages it needs (scripts/install-deps and the
# groups of packages.txt): the program alone needs only the [run] group.
.PHONY: all program run build test asan-test deb clean pictures bench fleet-bench rules-bench

BUS ?= buses/quarnel-alone.lspci

# `make` alone builds the program, build/default/morvane.
all: program

# Only what running needs. A first configure leaves the tests and benchmarks out, so their
# packages are not needed; `make test` later turns them on in the same build folder.
program:
	@scripts/install-deps run
	@test -f build/default/CMakeCache.txt || cmake --preset default -DBUILD_TESTING=OFF
	cmake --build --preset default --target morvane

run:
	@scripts/run-morvane --check-display
	@$(MAKE) --no-print-directory program
	@scripts/run-morvane build/default/morvane "$(BUS)"

# Everything: the program, the tests (the package test builds the Debian package) and the
# benchmarks whose libraries are installed. The presets turn the tests on.
build:
	@scripts/install-deps run test package
	cmake --preset default
	cmake --build --preset default

# The workflow presets configure, build and test (CMakePresets.json).
test:
	@scripts/install-deps run test package
	cmake --workflow --preset default

# The asan test preset leaves the package test and the systemd test out: they build the same
# unsanitized packages as `make test`.
asan-test:
	@scripts/install-deps run test
	cmake --workflow --preset asan

# The Debian package, built by debhelper from a clean copy of the source:
# build/deb/morvane_<version>_<arch>.deb; install it with sudo apt install ./build/deb/morvane_*.deb
deb:
	@scripts/install-deps run package
	scripts/make-deb build/deb

# Gives the opener of an install under PREFIX its capability (asks for sudo):
# make setcap-opener PREFIX=/usr/local (a prefix only root can change; see scripts/setcap-opener)
.PHONY: setcap-opener
setcap-opener:
	@test -n "$(PREFIX)" || { echo "usage: make setcap-opener PREFIX=/usr/local" >&2; exit 2; }
	sudo scripts/setcap-opener "$(PREFIX)"

clean:
	rm -rf build

# Renders the window in each state to docs/pictures/*.png (shown in the README).
pictures: build
	QT_QPA_PLATFORM=offscreen build/default/tests/take_pictures buses docs/pictures

# Runs every benchmark and prints a table of ratios (bench/README.md); takes about two minutes.
bench:
	@scripts/install-deps extras
	@$(MAKE) --no-print-directory build
	@bench/run-all build/default

# Fifty watchers, each with its own node_exporter, and one Prometheus, all on 127.0.0.1: how soon
# the glitching boards are counted, and one watcher's cost beside the window's (bench/README.md).
fleet-bench:
	@scripts/install-deps run test
	cmake --preset default
	cmake --build --preset default --target morvane morvane-watch
	bench/fleet build/default

# The alert rules over a day of history of 1,000 and 4,000 machines, back-filled into Prometheus:
# each rule's evaluation time (bench/README.md); takes about 20 minutes and 14 GB of scratch
# space in TMPDIR for a while. `make rules-bench BEFORE=COMMIT` measures that commit's rules too,
# after the shipped ones: the server evaluates the last file's while it warms up, so that their
# recording rules find their own last results.
rules-bench:
	@scripts/install-deps run test
	@mkdir -p build
	@if [ -n "$(BEFORE)" ]; then \
	  git show "$(BEFORE):packaging/morvane-watch.rules.yml" >build/rules-before.yml && \
	  bench/rules-bench packaging/morvane-watch.rules.yml build/rules-before.yml; \
	else bench/rules-bench packaging/morvane-watch.rules.yml; fi
