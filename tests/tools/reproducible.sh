#!/bin/bash
# Usage: reproducible.sh CHECKOUT FIRST_BUILD WORK JOBS [CROSS_ARCH...]
# Checks that `make package` gives the same bytes for the same commit from another folder at
# another time, the Debian packages of the CROSS_ARCHes (cross-built) among them. FIRST_BUILD is the build folder (BUILD) in which `make dist` and `make package`
# already ran in CHECKOUT. The commit they were made from (named in the source tarball) is
# cloned into WORK/elsewhere and `make package` runs there later, under another umask, with
# build folder WORK/second and its files freshly checked out, the commit's time found by its
# own git. Then the source tarball, the source and binary packages, the Windows program and
# the Windows zip of both sides must be equal byte for byte; diffoscope shows how any
# differ. (.changes and .buildinfo hold the build's date, as dpkg writes them: not compared.)
set -u
checkout=$1 first=$2 work=$3 jobs=$4
shift 4
cross_debs=()
for arch in "$@"; do cross_debs+=("_$arch.deb"); done

fail() { echo "reproducible: $*" >&2; exit 1; }

version=$(sed -n 's/^project(morvik-convert VERSION \([^ )]*\).*/\1/p' "$checkout/CMakeLists.txt")
dist=morvik-convert-$version.tar.gz
[ -f "$first/$dist" ] || fail "no $first/$dist: run make dist and make package first"
commit=$(gzip -dc "$first/$dist" | git get-tar-commit-id) || fail "$dist names no commit"

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
clone=$work/elsewhere/morvik-convert
git clone --quiet --no-checkout "$checkout" "$clone" &&
  git -C "$clone" checkout --quiet --detach "$commit" || fail "cannot check out $commit in $clone"
echo "reproducible: the second side, commit $commit in $clone"
(umask 002 && cd "$clone" &&
  env -u SOURCE_DATE_EPOCH -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
    make --no-print-directory package BUILD="$work/second" DEB_BUILD_OPTIONS=nocheck JOBS="$jobs") \
  > "$work/second.log" 2>&1 || { tail -40 "$work/second.log"; fail "make package failed in $clone (log: $work/second.log)"; }

# What both sides must hold, named below their build folders.
products=("$dist")
for file in "$first"/package/*.deb "$first"/package/*.dsc "$first"/package/*.tar.xz \
            "$first"/package/*.zip "$first"/package/windows/morvik-convert.exe; do
  [ -f "$file" ] && products+=("${file#"$first"/}")
done
for kind in "_$(dpkg --print-architecture).deb" "${cross_debs[@]}" -dbgsym_ .dsc .tar.xz -win64.zip \
            .exe; do
  printf '%s\n' "${products[@]}" | grep -q -- "$kind" || fail "the first side has no *$kind* in $first"
done

differ=""
for product in "${products[@]}"; do
  if [ ! -f "$work/second/$product" ]; then
    echo "reproducible: the second side made no $product"; differ="$differ $product"
  elif cmp -s "$first/$product" "$work/second/$product"; then
    echo "reproducible: the same bytes: $product"
  else
    echo "reproducible: $product differs:"
    timeout 300 diffoscope --text - --exclude-command "^objdump .*--disassemble" \
      "$first/$product" "$work/second/$product" | head -n 300
    differ="$differ $product"
  fi
done
[ -z "$differ" ] || fail "not the same bytes from $checkout and $clone:$differ"
rm -rf "$work"
