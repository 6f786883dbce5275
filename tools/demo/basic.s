; The demo's BASIC ROM ($A000-$BFFF): VICE needs the file, nothing runs it
; (a 16 KiB cartridge covers it, and the tune player's driver never calls
; it), so it stays empty.
.segment "CODE"
