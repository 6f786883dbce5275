; The demo cartridge: a .crt file of a 16 KiB generic cartridge (ROML at
; $8000, ROMH at $A000, one CHIP packet) whose program shows the title
; screen of JOLTRAK and runs until the machine is switched off:
;
; - the name in letters four characters wide and high, drawn at start-up
;   from the face's own glyphs with the face's 16 quarter-block characters,
;   their colours cycling;
; - lines of text and symbols in the face "CBM" (charset.bin, the same face
;   the launcher shows), copied into RAM at $3000 for the VIC-II;
; - a rainbow band that runs to the left, raster bars in the upper and lower
;   border, and a scroll line at the bottom;
; - a ball (sprite 0) that the joystick in port 2 moves, twice its size and
;   white while the fire button is down, so that a pad or VICE's keypad
;   joystick can be seen reaching the game.
;
; Interrupts stay off: one loop a frame waits for the raster lines it
; changes colours and scrolling on.

.include "charset.inc"                  ; QUAD_0 .. QUAD_15

SCREEN      = $0400
COLOUR      = $D800
CHARSET_RAM = $3000
CHARSET_LEN = $0800

VIC_CTRL1   = $D011                     ; bit 7: bit 8 of the raster line
VIC_RASTER  = $D012
VIC_SPRITES = $D015
VIC_CTRL2   = $D016
VIC_MEMORY  = $D018
VIC_IRQ     = $D019
VIC_IRQ_ON  = $D01A
VIC_BORDER  = $D020
VIC_BACK    = $D021
CIA1_PORT_A = $DC00                     ; joystick 2: bits 0-4 up, down, left, right, fire; 0 = pressed
CIA1_DDR_A  = $DC02
CIA1_DDR_B  = $DC03
CIA1_ICR    = $DC0D
VIC_BALL_X  = $D000                     ; sprite 0
VIC_BALL_Y  = $D001
VIC_X_BIT8  = $D010                     ; bit 8 of each sprite's x
VIC_TALL    = $D017
VIC_WIDE    = $D01D
VIC_BALL_COLOUR = $D027
CIA2_PORT   = $DD00
CIA2_DDR    = $DD02
CIA2_ICR    = $DD0D

; Colours.
BLACK = 0
WHITE = 1
CYAN = 3
YELLOW = 7
LIGHT_RED = 10
LIGHT_GREEN = 13
LIGHT_BLUE = 14
LIGHT_GREY = 15

; Where things are.
TITLE_ROW   = 2
TITLE_COL   = 3                         ; 7 letters, 4 wide, 1 apart: columns 3..36
BAND_ROW    = 20
SCROLL_ROW  = 23
; Raster lines (PAL, 25 rows from line 51 with the usual vertical scroll 3).
TOP_BARS    = 16                        ; the first line of the upper bars
TOP_LINES   = 34                        ; up to the text window
SCROLL_FROM = 51 + SCROLL_ROW * 8 - 2   ; the line above the scroll row is empty
SCROLL_TO   = 51 + SCROLL_ROW * 8 + 8   ; the first line of the row below
BOTTOM_BARS = 251                       ; the first line of the lower border
BOTTOM_LINES = 40
; The ball: its picture in the VIC-II's bank, where it starts, how far it
; goes (sprite coordinates: the text window is x 24..343, y 50..249) and its
; pixels a frame.
BALL_DATA   = $2000
BALL_POINTER = SCREEN + $3F8
BALL_X0     = 32                        ; left of the last line, clear of the text
BALL_Y0     = 186                       ; even, as the edges: two pixels a step reach them
BALL_X_MIN  = 24
BALL_X_MAX  = 320
BALL_Y_MIN  = 50
BALL_Y_MAX  = 228
BALL_STEP   = 2

; Zero page (no KERNAL or BASIC runs beside this program).
src     = $10                           ; 2 bytes
dst     = $12                           ; 2 bytes
top     = $14
bottom  = $15
quad    = $16
pair    = $17
count   = $18
phase   = $19                           ; frames, 0..63
fine    = $1A                           ; the scroll line's fine scroll, 7..0
text    = $1B                           ; 2 bytes: the next character of the scroll text
colour  = $1D
ball_x  = $1E                           ; 2 bytes
ball_y  = $20
stick   = $21                           ; port 2 as read, 1 = pressed

; ---- the .crt file's headers -------------------------------------------------

.segment "HEADER"
        .byte "C64 CARTRIDGE   "
        .dbyt 0, $0040                  ; header length (32 bits)
        .dbyt $0100                     ; version 1.0
        .dbyt 0                         ; hardware type: generic cartridge
        .byte 0, 0                      ; EXROM and GAME low: 16 KiB at $8000
        .res 6, 0
        .byte "JOLTRAK DEMO"
        .res 32 - 12, 0
        .byte "CHIP"
        .dbyt 0, $4010                  ; packet length (32 bits)
        .dbyt 0                         ; ROM
        .dbyt 0                         ; bank
        .dbyt $8000                     ; load address
        .dbyt $4000                     ; image size

; ---- the cartridge ---------------------------------------------------------------

; Text from here on: ca65 strings in ASCII, shown in the face's screen codes.
.repeat 32, i
        .charmap $40 + i, i             ; @, A..Z, [ \ ] ^ _
        .charmap $60 + i, $40 + i       ; a..z: the face's graphic symbols
.endrepeat

.segment "SIGNATURE"
        .word start, start              ; cold and warm start
        .byte $C3, $C2, $CD, $38, $30   ; "CBM80", letters shifted

.segment "CODE"

start:
        sei
        ldx #$FF
        txs
        cld
        lda #$7F                        ; no timer interrupts
        sta CIA1_ICR
        sta CIA2_ICR
        lda CIA1_ICR
        lda CIA2_ICR
        lda #0
        sta VIC_IRQ_ON
        sta VIC_SPRITES
        lda #$FF
        sta VIC_IRQ
        lda #$03                        ; the VIC-II sees $0000-$3FFF
        sta CIA2_DDR
        sta CIA2_PORT

        ; The face into RAM where the VIC-II reads it.
        lda #<charset
        sta src
        lda #>charset
        sta src+1
        lda #<CHARSET_RAM
        sta dst
        lda #>CHARSET_RAM
        sta dst+1
        ldx #>CHARSET_LEN
        ldy #0
copy:
        lda (src),y
        sta (dst),y
        iny
        bne copy
        inc src+1
        inc dst+1
        dex
        bne copy

        lda #BLACK
        sta VIC_BORDER
        sta VIC_BACK
        lda #$1B                        ; screen on, 25 rows, vertical scroll 3
        sta VIC_CTRL1
        lda #$C8                        ; 40 columns, no horizontal scroll
        sta VIC_CTRL2
        lda #(>SCREEN / 4 * 16) | (>CHARSET_RAM / 8 * 2)
        sta VIC_MEMORY

        ; An empty screen.
        ldx #0
clear:
        lda #' '
        sta SCREEN,x
        sta SCREEN+$100,x
        sta SCREEN+$200,x
        sta SCREEN+$2E8,x
        lda #LIGHT_GREY
        sta COLOUR,x
        sta COLOUR+$100,x
        sta COLOUR+$200,x
        sta COLOUR+$2E8,x
        inx
        bne clear

        jsr draw_title
        jsr draw_lines
        ldx #39
band:
        lda #QUAD_15
        sta SCREEN+BAND_ROW*40,x
        lda #WHITE
        sta COLOUR+SCROLL_ROW*40,x
        dex
        bpl band

        ; The ball. Both ports of CIA 1 read: no keyboard column is driven,
        ; so port A's bits are the joystick's alone.
        lda #0
        sta CIA1_DDR_A
        sta CIA1_DDR_B
        ldx #62
:       lda ball,x
        sta BALL_DATA,x
        dex
        bpl :-
        lda #BALL_DATA / 64
        sta BALL_POINTER
        lda #<BALL_X0
        sta ball_x
        lda #>BALL_X0
        sta ball_x+1
        lda #BALL_Y0
        sta ball_y
        lda #0
        sta stick
        jsr show_ball
        lda #1
        sta VIC_SPRITES

        lda #0
        sta phase
        lda #7
        sta fine
        lda #<scroll_text
        sta text
        lda #>scroll_text
        sta text+1

; ---- a frame ---------------------------------------------------------------------

frame:
        lda VIC_CTRL1                   ; past line 255: not yet
        bmi frame
        lda VIC_RASTER
        cmp #TOP_BARS
        bne frame
        ldy phase
        ldx #TOP_LINES
        jsr bars

        jsr cycle_title
        jsr cycle_band
        jsr scroll
        jsr move_ball

:       lda VIC_RASTER
        cmp #SCROLL_FROM
        bne :-
        lda fine                        ; 38 columns, scrolled
        sta VIC_CTRL2
:       lda VIC_RASTER
        cmp #SCROLL_TO
        bne :-
        lda #$C8
        sta VIC_CTRL2

:       lda VIC_RASTER
        cmp #BOTTOM_BARS
        bne :-
        lda #63
        sec
        sbc phase
        tay
        ldx #BOTTOM_LINES
        jsr bars

        lda phase
        clc
        adc #1
        and #63
        sta phase
        jmp frame

; X raster lines of border colours from bar_colours+Y, one a line; then
; black. Each colour is loaded before its line begins and stored as soon as
; the line has begun, while the beam is still left of the picture.
bars:
        stx count
        lda VIC_RASTER
        sta pair                        ; the line before the next colour's
bar:
        lda bar_colours,y
        ldx pair
:       cpx VIC_RASTER
        beq :-
        sta VIC_BORDER
        inc pair
        iny
        dec count
        bne bar
        lda #BLACK
        ldx pair
:       cpx VIC_RASTER
        beq :-
        sta VIC_BORDER
        rts

; The title's letters, each in a colour of its own that moves on every four frames.
cycle_title:
        lda phase
        lsr
        lsr
        sta count
        ldx #0
letter_colour:
        txa
        clc
        adc count
        and #15
        tay
        lda title_colours,y
        sta colour
        ldy title_columns,x
        lda #4
        sta quad
:       lda colour
        sta COLOUR+(TITLE_ROW+0)*40,y
        sta COLOUR+(TITLE_ROW+1)*40,y
        sta COLOUR+(TITLE_ROW+2)*40,y
        sta COLOUR+(TITLE_ROW+3)*40,y
        iny
        dec quad
        bne :-
        inx
        cpx #7
        bne letter_colour
        rts

; The band: colour (column + frame / 2), so it runs to the left.
cycle_band:
        lda phase
        lsr
        sta count
        ldx #39
:       txa
        clc
        adc count
        and #15
        tay
        lda band_colours,y
        sta COLOUR+BAND_ROW*40,x
        dex
        bpl :-
        rts

; The scroll line: a pixel a frame; every eight the row moves a character
; to the left and the next character of the text comes in at the right.
scroll:
        dec fine
        bpl done
        lda #7
        sta fine
        ldx #0
:       lda SCREEN+SCROLL_ROW*40+1,x
        sta SCREEN+SCROLL_ROW*40,x
        inx
        cpx #39
        bne :-
        ldy #0
        lda (text),y
        bne :+
        lda #<scroll_text               ; the end: from the start again
        sta text
        lda #>scroll_text
        sta text+1
        lda (text),y
:       sta SCREEN+SCROLL_ROW*40+39
        inc text
        bne done
        inc text+1
done:
        rts

; The ball: BALL_STEP pixels a frame the way the joystick in port 2 points,
; up to the edges of the text window; twice its size and white while the fire
; button is down, yellow otherwise.
move_ball:
        lda CIA1_PORT_A
        eor #$FF
        and #$1F
        sta stick
        and #$01                        ; up
        beq no_up
        lda ball_y
        cmp #BALL_Y_MIN + BALL_STEP
        bcc no_up
        sbc #BALL_STEP                  ; carry set
        sta ball_y
no_up:
        lda stick
        and #$02                        ; down
        beq no_down
        lda ball_y
        cmp #BALL_Y_MAX - BALL_STEP + 1
        bcs no_down
        adc #BALL_STEP                  ; carry clear
        sta ball_y
no_down:
        lda stick
        and #$04                        ; left
        beq no_left
        lda ball_x
        sec
        sbc #BALL_STEP
        tax
        lda ball_x+1
        sbc #0
        bne left_ok                     ; still 256 or more
        cpx #BALL_X_MIN
        bcc no_left
left_ok:
        stx ball_x
        sta ball_x+1
no_left:
        lda stick
        and #$08                        ; right
        beq no_right
        lda ball_x
        clc
        adc #BALL_STEP
        tax
        lda ball_x+1
        adc #0
        beq right_ok                    ; below 256
        cpx #<BALL_X_MAX + 1
        bcs no_right
right_ok:
        stx ball_x
        sta ball_x+1
no_right:
        ; falls through
; The ball's registers from ball_x, ball_y and the fire bit of stick.
show_ball:
        lda stick
        and #$10                        ; fire
        beq calm
        lda #1
        ldx #WHITE
        bne sized                       ; always
calm:
        lda #0
        ldx #YELLOW
sized:
        sta VIC_TALL
        sta VIC_WIDE
        stx VIC_BALL_COLOUR
        lda ball_x
        sta VIC_BALL_X
        lda ball_x+1
        sta VIC_X_BIT8
        lda ball_y
        sta VIC_BALL_Y
        rts

; ---- the screen at start-up ------------------------------------------------------

; JOLTRAK, each letter from its glyph: every 2 x 2 cells of the glyph become
; one quarter-block character.
draw_title:
        ldx #0
:       lda title_columns,x
        clc
        adc #<(SCREEN+TITLE_ROW*40)
        sta dst
        lda #>(SCREEN+TITLE_ROW*40)
        adc #0
        sta dst+1
        lda title_text,x
        stx count
        jsr big_letter
        ldx count
        inx
        cpx #7
        bne :-
        rts

; The character A four times its size at dst.
big_letter:
        sta src
        lda #0
        sta src+1
        asl src                         ; eight bytes a character
        rol src+1
        asl src
        rol src+1
        asl src
        rol src+1
        lda src
        clc
        adc #<charset
        sta src
        lda src+1
        adc #>charset
        sta src+1
        lda #0
        sta pair
rows:
        lda pair
        asl
        tay
        lda (src),y
        sta top
        iny
        lda (src),y
        sta bottom
        ldy #0
cells:
        lda #0                          ; top left, top right, bottom left, bottom right
        asl top
        rol
        asl top
        rol
        asl bottom
        rol
        asl bottom
        rol
        tax
        lda quads,x
        sta (dst),y
        iny
        cpy #4
        bne cells
        lda dst
        clc
        adc #40
        sta dst
        bcc :+
        inc dst+1
:       inc pair
        lda pair
        cmp #4
        bne rows
        rts

; The lines of text: each is a row, a colour and the text, ending in 0,
; centred; the list ends with row $FF.
draw_lines:
        lda #<lines
        sta src
        lda #>lines
        sta src+1
line:
        ldy #0
        lda (src),y
        cmp #$FF
        bne :+
        rts
:       ; dst = SCREEN + row * 40
        tax
        lda #0
        sta dst+1
        txa
        asl                             ; row * 8, at most 192
        asl
        asl
        sta dst
        asl dst                         ; * 32
        rol dst+1
        asl dst
        rol dst+1
        clc                             ; + row * 8 = row * 40
        adc dst
        sta dst
        lda dst+1
        adc #>SCREEN
        sta dst+1
        iny
        lda (src),y
        sta colour
        ; its length, for the column
        ldy #2
:       lda (src),y
        beq :+
        iny
        bne :-
:       tya
        sec
        sbc #2                          ; the length
        sta count
        lda #40
        sec
        sbc count
        lsr                             ; (40 - length) / 2
        clc
        adc dst
        sta dst
        bcc :+
        inc dst+1
:       ; the text, and its colour at the same place in colour RAM
        lda src
        clc
        adc #2
        sta src
        bcc :+
        inc src+1
:       ldy #0
:       lda (src),y
        beq line_end
        sta (dst),y
        lda dst+1
        pha
        clc
        adc #>(COLOUR-SCREEN)
        sta dst+1
        lda colour
        sta (dst),y
        pla
        sta dst+1
        iny
        bne :-
line_end:
        iny                             ; past the 0
        tya
        clc
        adc src
        sta src
        bcc :+
        inc src+1
:       jmp line

; ---- data ------------------------------------------------------------------------

title_text:
        .byte "JOLTRAK"
title_columns:
        .byte TITLE_COL, TITLE_COL+5, TITLE_COL+10, TITLE_COL+15
        .byte TITLE_COL+20, TITLE_COL+25, TITLE_COL+30

quads:
        .byte QUAD_0, QUAD_1, QUAD_2, QUAD_3, QUAD_4, QUAD_5, QUAD_6, QUAD_7
        .byte QUAD_8, QUAD_9, QUAD_10, QUAD_11, QUAD_12, QUAD_13, QUAD_14, QUAD_15

title_colours:
        .byte 7, 8, 10, 2, 4, 14, 3, 13, 5, 13, 3, 14, 4, 2, 10, 8
band_colours:
        .byte 9, 2, 8, 10, 7, 13, 5, 3, 14, 6, 4, 10, 1, 15, 12, 11

; Three bars of a blue, a warm and a green ramp, then black; twice, so that
; a frame's lines may start anywhere in the first half.
.macro bar_pattern
        .byte 0, 6, 6, 14, 14, 3, 3, 1, 1, 3, 3, 14, 14, 6, 6, 0
        .byte 9, 9, 2, 2, 8, 8, 10, 7, 7, 10, 8, 8, 2, 2, 9, 9
        .byte 0, 11, 11, 5, 5, 13, 13, 1, 1, 13, 13, 5, 5, 11, 11, 0
        .res 16, 0
.endmacro
bar_colours:
        bar_pattern
        bar_pattern

lines:
        .byte 7, WHITE, "THE QUORBEL LAUNCHER'S DEMO GAME", 0
        .byte 9, LIGHT_RED, "a s x z  q w  a s x z", 0
        .byte 11, LIGHT_BLUE, "EVERY BYTE OF IT IS OUR OWN:", 0
        .byte 12, CYAN, "THE TUNE, THIS SCREEN, ITS FONT", 0
        .byte 13, CYAN, "AND THE ROMS THAT START THEM.", 0
        .byte 15, YELLOW, "FOR THE REAL GAME PUT 117.SID AND", 0
        .byte 16, YELLOW, "JOLTRAK16K.CRT BESIDE THE LAUNCHER.", 0
        .byte 18, LIGHT_GREEN, "CLOSE THE EMULATOR TO END.", 0
        .byte $FF

scroll_text:
        .byte "JOLTRAK ... A TITLE SCREEN IN 6502 ASSEMBLY, IN THE FACE "
        .byte "THAT THE QUORBEL PROJECT DREW CELL BY CELL ... THE TUNE "
        .byte "PLAYED IN THE TUNE PLAYER WHILE THE LAUNCHER SHOWED ITS "
        .byte "TITLE: KEY 1 BRINGS THIS UP FULL SCREEN, KEY 2 IN A WINDOW "
        .byte "... A JOYSTICK IN PORT 2 MOVES THE BALL, ITS FIRE BUTTON "
        .byte "MAKES IT BIG ...          ", 0

; The ball's picture: 21 rows of 24 pixels, a byte for each 8.
ball:
        .byte %00000000, %11111000, %00000000
        .byte %00000111, %11111111, %00000000
        .byte %00001111, %11111111, %10000000
        .byte %00011111, %11111111, %11000000
        .byte %00111111, %11111111, %11100000
        .byte %01111111, %11111111, %11110000
        .byte %01111111, %11111111, %11110000
        .byte %01111111, %11111111, %11110000
        .byte %11111111, %11111111, %11111000
        .byte %11111111, %11111111, %11111000
        .byte %11111111, %11111111, %11111000
        .byte %11111111, %11111111, %11111000
        .byte %11111111, %11111111, %11111000
        .byte %01111111, %11111111, %11110000
        .byte %01111111, %11111111, %11110000
        .byte %01111111, %11111111, %11110000
        .byte %00111111, %11111111, %11100000
        .byte %00011111, %11111111, %11000000
        .byte %00001111, %11111111, %10000000
        .byte %00000111, %11111111, %00000000
        .byte %00000000, %11111000, %00000000

charset:
        .incbin "charset.bin"
