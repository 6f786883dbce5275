; The demo's tune, "Joltrak Theme": a PSID file (header version 2) whose
; player and notes load at $1000. Init at $1000, play at $1003, called 50
; times a second by the tune player.
;
; Three voices of the SID: a lead melody (pulse), a bass line (sawtooth) and
; chords broken into a fast arpeggio (pulse, one chord note a frame). The
; melody and the bass are lists of (note, length in steps); the chords are
; lists of (three notes, length in steps). A step lasts STEP_FRAMES frames.
; All three lists last LOOP_STEPS steps and start again together at the end.

STEP_FRAMES = 6                 ; 120 ms at 50 Hz
BAR         = 16                ; steps
LOOP_STEPS  = 16 * BAR          ; 16 bars: 30.72 s

SID         = $D400
SID_VOLUME  = $D418

; Note numbers: 12 an octave, C1 = 12. 0 is a rest, END starts a list over.
REST = 0
END  = $FF
.repeat 6, octave
    .ident(.sprintf("C%d",  octave + 1)) = (octave + 1) * 12 + 0
    .ident(.sprintf("Cs%d", octave + 1)) = (octave + 1) * 12 + 1
    .ident(.sprintf("D%d",  octave + 1)) = (octave + 1) * 12 + 2
    .ident(.sprintf("Ds%d", octave + 1)) = (octave + 1) * 12 + 3
    .ident(.sprintf("E%d",  octave + 1)) = (octave + 1) * 12 + 4
    .ident(.sprintf("F%d",  octave + 1)) = (octave + 1) * 12 + 5
    .ident(.sprintf("Fs%d", octave + 1)) = (octave + 1) * 12 + 6
    .ident(.sprintf("G%d",  octave + 1)) = (octave + 1) * 12 + 7
    .ident(.sprintf("Gs%d", octave + 1)) = (octave + 1) * 12 + 8
    .ident(.sprintf("A%d",  octave + 1)) = (octave + 1) * 12 + 9
    .ident(.sprintf("As%d", octave + 1)) = (octave + 1) * 12 + 10
    .ident(.sprintf("B%d",  octave + 1)) = (octave + 1) * 12 + 11
.endrepeat
TOP_OCTAVE = 6

; The list pointer of the voice being read.
list = $FB

.segment "HEADER"
        .byte "PSID"
        .dbyt 2                         ; version
        .dbyt $7C                       ; offset of the data
        .dbyt $1000                     ; load address
        .dbyt start_init, start_play
        .dbyt 1, 1                      ; songs, start song
        .dword 0                        ; speed: every song on the VIC's 50 Hz
        .byte "Joltrak Theme"
        .res 32 - 13, 0
        .byte "The Quorbel project"
        .res 32 - 19, 0
        .byte "2026 The Quorbel project"
        .res 32 - 24, 0
        .dbyt $0014                     ; flags: PAL, 6581
        .byte 0, 0                      ; start page, page length
        .dbyt 0                         ; reserved

.segment "CODE"

start_init:
        jmp init
start_play:
        jmp play

; ---- the voices' settings ---------------------------------------------------

; Per voice, melody (0) and bass (1): the SID register offset, waveform,
; attack/decay, sustain/release and pulse width (high byte).
voice_offset:   .byte 0, 7
voice_wave:     .byte $40, $20
voice_ad:       .byte $09, $0A
voice_sr:       .byte $A6, $84
voice_pw:       .byte $06, $08
list_start_lo:  .byte <melody, <bass
list_start_hi:  .byte >melody, >bass

ARP = 14                                ; voice 3's register offset
ARP_WAVE = $40

init:
        ldx #$18
        lda #0
clear:
        sta SID,x
        dex
        bpl clear
        ldx #1
setup:
        ldy voice_offset,x
        lda voice_ad,x
        sta SID+5,y
        lda voice_sr,x
        sta SID+6,y
        lda voice_pw,x
        sta SID+3,y
        lda list_start_lo,x
        sta pos_lo,x
        lda list_start_hi,x
        sta pos_hi,x
        lda #1
        sta left,x
        lda #0
        sta gate,x
        dex
        bpl setup
        lda #$00
        sta SID+ARP+5
        lda #$5A
        sta SID+ARP+6
        lda #$04
        sta SID+ARP+3
        lda #<chords
        sta chord_lo
        lda #>chords
        sta chord_hi
        lda #1
        sta chord_left
        sta tick
        lda #0
        sta arp_index
        lda #$0F
        sta SID_VOLUME
        rts

; ---- once a frame ---------------------------------------------------------------

play:
        ; A note that started last frame gets its gate now: one frame with
        ; the gate off lets the envelope start again.
        ldx #1
gates:
        lda gate,x
        beq next_gate
        ldy voice_offset,x
        sta SID+4,y
        lda #0
        sta gate,x
next_gate:
        dex
        bpl gates

        dec tick
        bne arpeggio
        lda #STEP_FRAMES
        sta tick
        ldx #1
voices:
        dec left,x
        bne next_voice
        jsr next_note
next_voice:
        dex
        bpl voices
        dec chord_left
        bne arpeggio
        jsr next_chord

arpeggio:
        ldx arp_index
        lda chord_notes,x
        ldy #ARP
        jsr set_pitch
        inx
        cpx #3
        bne :+
        ldx #0
:       stx arp_index
        rts

; The next (note, length) of voice X's list, started: the gate goes off now
; and on again next frame; a rest just lets the note go.
next_note:
        lda pos_lo,x
        sta list
        lda pos_hi,x
        sta list+1
        ldy #0
        lda (list),y
        cmp #END
        bne :+
        lda list_start_lo,x
        sta list
        lda list_start_hi,x
        sta list+1
        lda (list),y
:       pha
        iny
        lda (list),y
        sta left,x
        lda list
        clc
        adc #2
        sta pos_lo,x
        lda list+1
        adc #0
        sta pos_hi,x
        ldy voice_offset,x
        lda voice_wave,x
        sta SID+4,y                     ; gate off
        pla
        beq rest
        jsr set_pitch
        lda voice_wave,x
        ora #$01
        sta gate,x
rest:
        rts

; The next chord: three notes and a length; voice 3 is started with it.
next_chord:
        lda chord_lo
        sta list
        lda chord_hi
        sta list+1
        ldy #0
        lda (list),y
        cmp #END
        bne :+
        lda #<chords
        sta list
        lda #>chords
        sta list+1
:       ldy #3
        lda (list),y
        sta chord_left
:       dey
        lda (list),y
        sta chord_notes,y
        tya
        bne :-
        lda list
        clc
        adc #4
        sta chord_lo
        lda list+1
        adc #0
        sta chord_hi
        lda #ARP_WAVE | $01
        sta SID+ARP+4
        rts

; The frequency of note A into the voice at register offset Y. The table
; holds the top octave; each octave below halves it. X is kept.
set_pitch:
        stx keep_x
        sty keep_y
        ldx #TOP_OCTAVE                 ; halvings: one fewer for each octave up
        sec
octave:
        sbc #12
        bcc found
        dex
        bcs octave                      ; always: the carry is still set
found:
        adc #12                         ; A = the note within its octave
        tay
        lda top_lo,y
        sta freq
        lda top_hi,y
        sta freq+1
        cpx #0
        beq shifted
shift:
        lsr freq+1
        ror freq
        dex
        bne shift
shifted:
        ldy keep_y
        lda freq
        sta SID,y
        lda freq+1
        sta SID+1,y
        ldx keep_x
        rts

; SID frequency values of octave 6 (C6 = 1046.5 Hz ... B6) for a PAL
; machine: Hz * 2^24 / 985248.
top_lo:
        .byte <17820, <18880, <20003, <21192, <22452, <23787
        .byte <25202, <26700, <28288, <29970, <31752, <33640
top_hi:
        .byte >17820, >18880, >20003, >21192, >22452, >23787
        .byte >25202, >26700, >28288, >29970, >31752, >33640

; ---- the music ---------------------------------------------------------------

; The lead: sixteen bars of sixteen steps.
melody:
        .byte E5, 4, A4, 2, C5, 2, B4, 2, A4, 2, E5, 4          ; Am
        .byte F5, 4, E5, 2, C5, 2, A4, 4, C5, 4                 ; F
        .byte G5, 4, E5, 2, G5, 2, C6, 4, B5, 2, G5, 2          ; C
        .byte D5, 6, B4, 2, G4, 4, REST, 4                      ; G
        .byte E5, 2, E5, 2, A5, 4, G5, 2, E5, 2, C5, 4          ; Am
        .byte F5, 2, A5, 2, C6, 4, A5, 2, F5, 2, A4, 4          ; F
        .byte G5, 4, D5, 2, B4, 2, D5, 4, G5, 4                 ; G
        .byte Gs5, 6, E5, 2, B4, 4, Gs4, 4                      ; E
        .byte A4, 2, C5, 2, F5, 4, E5, 2, F5, 2, A5, 4          ; F
        .byte G5, 2, B5, 2, D6, 4, B5, 2, G5, 2, D5, 4          ; G
        .byte E5, 4, G5, 2, B5, 2, E6, 4, D6, 2, B5, 2          ; Em
        .byte C6, 6, B5, 2, A5, 8                               ; Am
        .byte F5, 2, A5, 2, D6, 4, C6, 2, A5, 2, F5, 4          ; Dm
        .byte D6, 4, B5, 2, G5, 2, B5, 2, D6, 2, G6, 4          ; G
        .byte Gs5, 4, B5, 2, E6, 2, D6, 2, B5, 2, Gs5, 4        ; E
        .byte A5, 8, E5, 4, REST, 4                             ; Am
        .byte END

; One bar of bass in eighths on a root and its fifth.
.macro bass_bar root
        .byte root, 2, root + 12, 2, root, 2, root + 7, 2
        .byte root, 2, root + 12, 2, root + 7, 2, root + 12, 2
.endmacro

bass:
        bass_bar A2
        bass_bar F2
        bass_bar C3
        bass_bar G2
        bass_bar A2
        bass_bar F2
        bass_bar G2
        bass_bar E2
        bass_bar F2
        bass_bar G2
        bass_bar E2
        bass_bar A2
        bass_bar D2
        bass_bar G2
        bass_bar E2
        bass_bar A2
        .byte END

; The chords, a bar each: three notes and a length.
chords:
        .byte A3, C4, E4, BAR
        .byte F3, A3, C4, BAR
        .byte G3, C4, E4, BAR
        .byte G3, B3, D4, BAR
        .byte A3, C4, E4, BAR
        .byte F3, A3, C4, BAR
        .byte G3, B3, D4, BAR
        .byte Gs3, B3, E4, BAR
        .byte F3, A3, C4, BAR
        .byte G3, B3, D4, BAR
        .byte G3, B3, E4, BAR
        .byte A3, C4, E4, BAR
        .byte F3, A3, D4, BAR
        .byte G3, B3, D4, BAR
        .byte Gs3, B3, E4, BAR
        .byte A3, C4, E4, BAR
        .byte END

; ---- the player's state ------------------------------------------------------

.segment "BSS"
pos_lo:      .res 2
pos_hi:      .res 2
left:        .res 2                     ; steps left of the current note
gate:        .res 2                     ; control value to write next frame, 0 none
chord_lo:    .res 1
chord_hi:    .res 1
chord_left:  .res 1
chord_notes: .res 3
arp_index:   .res 1
tick:        .res 1                     ; frames left of the current step
keep_x:      .res 1
keep_y:      .res 1
freq:        .res 2
