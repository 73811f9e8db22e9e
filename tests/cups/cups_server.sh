#!/bin/sh
# A CUPS print server of the tests' own, all of it below one folder:
#   cups_server.sh start FOLDER   makes FOLDER anew and starts cupsd there
#   cups_server.sh stop FOLDER    ends that cupsd
# The server has its own configuration (FOLDER/conf), spool, cache, state, temporary and log
# folders, and listens only on the socket FOLDER/cups.sock: no system service, file or port is
# touched. Clients reach it with CUPS_SERVER=FOLDER/cups.sock. Its printers are made by the
# tests (tests/support/linux/cups_server.h) from FOLDER/printer.ppd: a queue that hands each job's
# bytes unchanged to a file: device. Started by root, cupsd runs that copy as the user lp;
# started by anyone else, as that user.
set -eu

action=$1
folder=$2

pid_file=$folder/state/cupsd.pid

# The cupsd of this folder, if one runs: its pid file names a live cupsd of this configuration.
running_server() {
  [ -r "$pid_file" ] || return 1
  pid=$(cat "$pid_file")
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q "cupsd .*$folder/conf/cupsd.conf" || return 1
  echo "$pid"
}

stop_server() {
  pid=$(running_server) || return 0
  kill -TERM "$pid"
  # cupsd is the daemon's child that started it, not ours: its end is seen in /proc.
  i=0
  while [ -d "/proc/$pid" ] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 200 ]; then
      echo "cupsd $pid did not end on SIGTERM" >&2
      return 1
    fi
    sleep 0.05
  done
}

case $action in
  stop)
    stop_server
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 start|stop FOLDER" >&2
    exit 2
    ;;
esac

for program in cupsd lpadmin lpstat lp; do
  if ! command -v "$program" > /dev/null && [ ! -x "/usr/sbin/$program" ]; then
    echo "$program is missing: install Debian's cups-daemon and cups-client" >&2
    exit 1
  fi
done
PATH=$PATH:/usr/sbin

stop_server
rm -rf "$folder"
mkdir -p "$folder/conf" "$folder/spool" "$folder/cache" "$folder/state" "$folder/tmp" \
  "$folder/log"
socket=$folder/cups.sock

cat > "$folder/conf/cups-files.conf" <<EOF
ServerRoot $folder/conf
RequestRoot $folder/spool
CacheDir $folder/cache
StateDir $folder/state
TempDir $folder/tmp
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $folder/log/access_log
ErrorLog $folder/log/error_log
PageLog $folder/log/page_log
Printcap $folder/state/printcap
FileDevice Yes
EOF

cat > "$folder/conf/cupsd.conf" <<EOF
Listen $socket
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

# The printer's one step: the job's bytes as they are, from the spooled file or standard input,
# to the device.
cat > "$folder/copy-job" <<'EOF'
#!/bin/sh
if [ $# -ge 6 ]; then exec cat -- "$6"; else exec cat; fi
EOF
chmod 755 "$folder/copy-job"

# Every type that cupsd may find in a job reaches the device through that step unchanged.
{
  cat <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "MORVIK.PPD"
*Manufacturer: "Morvik"
*Product: "(Morvik Test Printer)"
*ModelName: "Morvik Test Printer"
*ShortNickName: "Morvik Test Printer"
*NickName: "Morvik Test Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
EOF
  for type in application/octet-stream text/plain application/vnd.cups-raw; do
    echo "*cupsFilter2: \"$type application/vnd.cups-raw 0 $folder/copy-job\""
  done
} > "$folder/printer.ppd"

# Without -f cupsd returns once its child listens on the socket (or has failed).
if ! cupsd -c "$folder/conf/cupsd.conf" -s "$folder/conf/cups-files.conf" \
    < /dev/null > "$folder/log/cupsd.out" 2>&1; then
  echo "cupsd did not start:" >&2
  cat "$folder/log/cupsd.out" "$folder/log/error_log" >&2 2>/dev/null || true
  exit 1
fi
if ! CUPS_SERVER=$socket lpstat -r | grep -q 'scheduler is running'; then
  echo "cupsd does not answer on $socket:" >&2
  cat "$folder/log/error_log" >&2 2>/dev/null || true
  stop_server
  exit 1
fi
echo "cupsd $(running_server) listens on $socket"
