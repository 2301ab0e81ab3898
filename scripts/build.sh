#!/usr/bin/env bash
# Sets up the machine, builds the VST3, LV2, Standalone and renderer, and says where they are.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$HARLOX_ROOT/scripts/setup.sh"
harlox_configure
harlox_build --target Harlox_VST3 Harlox_LV2 Harlox_Standalone HarloxKey_VST3 HarloxKey_LV2 HarloxKey_Standalone harlox-render

artefacts="$HARLOX_BUILD/Harlox_artefacts/Release"
key="$HARLOX_BUILD/HarloxKey_artefacts/Release"
cat <<EOT

Built:
  VST3        $artefacts/VST3/Harlox.vst3
              $key/VST3/HarloxKey.vst3
  LV2         $artefacts/LV2/Harlox.lv2
              $key/LV2/HarloxKey.lv2
  Standalone  $artefacts/Standalone/Harlox
              $key/Standalone/HarloxKey
  renderer    $HARLOX_BUILD/tools/render/harlox-render

Install for the current user (plug-ins into ~/.vst3 and ~/.lv2, programs into ~/.local/bin):
  cmake --install "$HARLOX_BUILD" --prefix ~/.local
EOT
