#!/usr/bin/env bash
# Lays out the sample product as a packer staging folder:
#   make-tree.sh STAGING PLUGIN_LIBRARY APP_EXECUTABLE
# STAGING is replaced: one folder per part (vst3, lv2, app, data), each holding its item.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 STAGING PLUGIN_LIBRARY APP_EXECUTABLE" >&2
    exit 1
fi
staging="$1"
plugin="$2"
app="$3"

[ -n "$staging" ] && [ "$staging" != "/" ] || { echo "$0: refusing staging folder '$staging'" >&2; exit 1; }
rm -rf "$staging"
umask 022

# VST3 bundle: the library under the architecture folder, and a small module description.
vst3="$staging/vst3/Ombrix.vst3/Contents"
mkdir -p "$vst3/x86_64-linux" "$vst3/Resources"
install -m 755 "$plugin" "$vst3/x86_64-linux/Ombrix.so"
cat > "$vst3/Resources/moduleinfo.json" <<'JSON'
{
  "Name": "Ombrix",
  "Version": "1.0.0",
  "Factory Info": { "Vendor": "Brontaq", "URL": "", "E-Mail": "" },
  "Classes": []
}
JSON

# LV2 bundle: the library and its two Turtle files.
lv2="$staging/lv2/Ombrix.lv2"
mkdir -p "$lv2"
install -m 755 "$plugin" "$lv2/Ombrix.so"
cat > "$lv2/manifest.ttl" <<'TTL'
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<urn:brontaq:ombrix>
    a lv2:Plugin ;
    lv2:binary <Ombrix.so> ;
    rdfs:seeAlso <Ombrix.ttl> .
TTL
cat > "$lv2/Ombrix.ttl" <<'TTL'
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .

<urn:brontaq:ombrix>
    doap:name "Ombrix" ;
    lv2:optionalFeature lv2:hardRTCapable .
TTL

# The standalone application: a single executable file.
mkdir -p "$staging/app"
install -m 755 "$app" "$staging/app/Ombrix"

# The data folder: nested folders, names with blanks, an executable script, an empty file
# and an empty folder two levels down.
data="$staging/data/OmbrixData"
mkdir -p "$data/Graphics" "$data/Cabinets/4x12 Vintage" "$data/Impulse Responses" \
         "$data/Captures" "$data/Presets/Factory" "$data/Presets/User" "$data/Tools"
seq 1 150000 > "$data/Impulse Responses/Hall Large.ir"
seq 7 7 210000 > "$data/Cabinets/4x12 Vintage/Room A.ir"
cp "$plugin" "$data/Graphics/knob strip.bin"
: > "$data/Graphics/placeholder.png"
for name in "Clean Twin" "Crunch Plexi" "Lead 5150"; do
    printf 'capture "%s"\nsamples 48000\n' "$name" > "$data/Captures/$name.capture"
done
for name in Clean Crunch "High Gain"; do
    printf 'name = %s\ngain = 0.5\nbass = 0.4\ntreble = 0.6\n' "$name" > "$data/Presets/Factory/$name.preset"
done
cat > "$data/Tools/render-ir.sh" <<'SH'
#!/bin/sh
echo "render-ir: nothing to do"
SH
chmod 755 "$data/Tools/render-ir.sh"
echo "Ombrix data 1.0.0" > "$data/README.txt"
