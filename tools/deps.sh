#!/bin/sh
# Installs the build and test tools a fresh Debian machine may lack.
# Does nothing when everything is already there.
set -e
missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v make >/dev/null 2>&1 || missing="$missing make"
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
command -v rsvg-convert >/dev/null 2>&1 || missing="$missing librsvg2-bin"
command -v xmllint >/dev/null 2>&1 || missing="$missing libxml2-utils"
command -v groff >/dev/null 2>&1 || missing="$missing groff-base"
command -v man >/dev/null 2>&1 || missing="$missing man-db"
# clang++ and its libFuzzer runtime build the fuzz harnesses (tools/fuzz.sh).
command -v clang++ >/dev/null 2>&1 || missing="$missing clang"
{ command -v clang++ >/dev/null 2>&1 && [ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; } \
  || missing="$missing libclang-rt-dev"
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] \
  || missing="$missing libgtest-dev libgmock-dev"
[ -f /usr/include/eigen3/Eigen/Dense ] || missing="$missing libeigen3-dev"
[ -f /usr/lib/x86_64-linux-gnu/cmake/benchmark/benchmarkConfig.cmake ] || [ -f /usr/lib/cmake/benchmark/benchmarkConfig.cmake ] \
  || missing="$missing libbenchmark-dev"
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
