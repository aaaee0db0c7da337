#!/usr/bin/env bash
# The print service for the printing tests: starts cupsd with a PDF printer
# queue "VornPDF" whose PDFs land in OUTDIR, or stops the cupsd it started.
#   tools/print-service.sh start OUTDIR   (prints the exports for the tests)
#   tools/print-service.sh stop
# Needs root (it writes /etc/cups); tools/setup.sh installs cups and cups-pdf.
set -euo pipefail
pidfile=/run/cups/vorn-cupsd.pid
case "${1:-}" in
start)
  out=${2:?output folder}
  mkdir -p "$out" /run/cups
  chmod 1777 "$out"
  # cups-pdf writes every job into Out; anonymous and root jobs included.
  conf=/etc/cups/cups-pdf.conf
  if grep -q '^Out ' "$conf"; then
    sed -i "s|^Out .*|Out $out|" "$conf"
  else
    echo "Out $out" >>"$conf"
  fi
  sed -i '/^AnonDirName /d' "$conf"
  echo "AnonDirName $out" >>"$conf"
  if ! lpstat -r 2>/dev/null | grep -q "is running"; then
    cupsd -f </dev/null >/dev/null 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 50); do
      lpstat -r 2>/dev/null | grep -q "is running" && break
      sleep 0.1
    done
  fi
  model=$(lpinfo -m 2>/dev/null | awk '/CUPS-PDF_opt/ {print $1; exit}')
  if [ -n "$model" ]; then
    lpadmin -p VornPDF -E -v cups-pdf:/ -m "$model"
  else
    lpadmin -p VornPDF -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  fi
  lpadmin -d VornPDF
  echo "VORN_PRINT_QUEUE=VornPDF VORN_PRINT_PDF_DIR=$out"
  ;;
stop)
  if [ -f "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  ;;
*)
  echo "usage: $0 start OUTDIR | stop" >&2
  exit 2
  ;;
esac
