#!/bin/sh
# The target's libraries of a cross build, from Debian's packages of that architecture:
# downloaded with apt-get (the architecture added to dpkg before) and unpacked below
# FOLDER/sysroot, with /lib merged into /usr/lib and every absolute link made to point inside.
# They are not installed as multiarch packages: those must have the host's very versions of
# libc6 and linux-libc-dev, which Debian's security archive no longer builds for s390x.
#   cross-sysroot.sh ARCH FOLDER
set -eu
arch=$1
mkdir -p "$2"
folder=$(cd "$2" && pwd)
packages="libtinfo6 libncurses-dev libgtest-dev libgmock-dev"
sysroot=$folder/sysroot
stamp=$sysroot/.unpacked
qualified=$(for p in $packages; do printf '%s:%s ' "$p" "$arch"; done)
# One apt-cache for all: each start of it reads every architecture's lists.
wanted=$(apt-cache policy $qualified | sed -n 's/^  Candidate: //p' | tr '\n' ' ')
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then exit 0; fi

rm -rf "$sysroot" "$folder/debs"
mkdir -p "$sysroot" "$folder/debs"
# apt's download user must be able to write there.
chmod 777 "$folder/debs"
# One apt-get for all of them: it fetches them side by side over one connection.
(cd "$folder/debs" && apt-get download -q $qualified) >/dev/null
for deb in "$folder"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
if [ -d "$sysroot/lib" ]; then
  cp -a "$sysroot/lib/." "$sysroot/usr/lib/"
  rm -rf "$sysroot/lib"
fi
find "$sysroot" -type l | while read -r link; do
  target=$(readlink "$link")
  case $target in
    /lib/*) ln -sfn "$sysroot/usr$target" "$link" ;;
    /*) ln -sfn "$sysroot$target" "$link" ;;
  esac
done
printf '%s' "$wanted" > "$stamp"
