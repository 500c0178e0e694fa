// Whether the desktop's ScreenCast portal can cast a single window (source
// type 2 in AvailableSourceTypes). GUI thread only (asks over D-Bus).
#pragma once

bool portalOffersWindowSources();
