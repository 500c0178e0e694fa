# The screen cast's cursor metadata block, as another process (the desktop,
# through PipeWire) writes it. Only the parser is compiled in; the PipeWire
# package is there for the spa headers.
vantorec_fuzz(cursor_meta
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CursorMetaFuzz.cpp ${CMAKE_SOURCE_DIR}/platform/wayland/CastCursorMeta.cpp
    LIBS Qt5::Gui PkgConfig::PIPEWIRE)
