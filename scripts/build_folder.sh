# shellcheck shell=bash
# Sourced by the scripts: configuring and building a build folder.
#
# JOBS, the number of jobs of a build and of ctest, is the number of
# processors unless set.
jobs=${JOBS:-$(nproc)}

# configure DIR ARGS...: configures the build folder DIR with ARGS, quietly.
# A new folder is made for Ninja; one that exists keeps the generator it was
# made with (CMake refuses another), such as the README's `cmake -S . -B
# build`.
configure() {
  local dir=$1 generator=()
  shift
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
}

# native_tools TARGET...: builds TARGET... of the x86-64 build in build/
# (made, or configured as it is, with the tests, which hold the sample
# programs), for the scripts that compare with it.
native_tools() {
  echo "-- building $* in build/ (the x86-64 build), to compare with"
  configure build -DENCRYPTION_BUILD_TESTS=ON
  cmake --build build -j "$jobs" --target "$@"
}
