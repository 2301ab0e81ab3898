#!/usr/bin/env bash
# Sets up the machine, builds the VST3, LV2 and Standalone, and says where they are.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$HARLOX_ROOT/scripts/setup.sh"
harlox_configure
harlox_build --target Harlox_VST3 Harlox_LV2 Harlox_Standalone harlox-render

artefacts="$HARLOX_BUILD/Harlox_artefacts/Release"
cat <<EOT

Built:
  VST3        $artefacts/VST3/Harlox.vst3
  LV2         $artefacts/LV2/Harlox.lv2
  Standalone  $artefacts/Standalone/Harlox

Install for the current user:
  cp -r "$artefacts/VST3/Harlox.vst3" ~/.vst3/
  cp -r "$artefacts/LV2/Harlox.lv2" ~/.lv2/
EOT
