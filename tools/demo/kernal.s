; The demo's KERNAL ROM ($E000-$FFFF): just what VICE's emulator and tune
; player need to start a cartridge and to play a tune.
;
; Reset: sets up the processor port, points the RAM vectors at $0314-$0319
; at the handlers below, looks for the "CBM80" signature of an autostart
; cartridge at $8004 and jumps through the cartridge's cold-start vector at
; $8000. The tune player starts its driver the same way: it puts such a
; signature into RAM at $8000 before the reset.
;
; Interrupts: IRQ and BRK push A, X and Y, in that order, and jump through
; ($0314) or ($0316); NMI jumps through ($0318). A handler reached through
; these vectors ends by pulling Y, X and A and returning, as the tune
; player's driver does; $EA31 and $EA81 are the usual ways back for
; handlers that leave that to the KERNAL.

cart_start    = $8000
cart_sign     = $8004
irq_vector    = $0314
brk_vector    = $0316
nmi_vector    = $0318
cia1_icr      = $DC0D

.segment "CODE"

reset:
        sei
        ldx #$FF
        txs
        cld
        ; The port's value first, then which lines are outputs, so that the
        ; memory map never passes through a state without this ROM.
        lda #$37
        sta $01
        lda #$2F
        sta $00
        ldx #5
vectors:
        lda default_vectors,x
        sta irq_vector,x
        dex
        bpl vectors
        ldx #4
compare:
        lda cart_sign,x
        cmp cbm80,x
        bne no_cartridge
        dex
        bpl compare
        jmp (cart_start)
no_cartridge:
        jmp no_cartridge

cbm80:
        .byte $C3, $C2, $CD, $38, $30   ; "CBM80", letters shifted

default_vectors:
        .word irq_done, restore, return

irq:
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x                     ; the pushed status: B set by BRK
        and #$10
        bne on_brk
        jmp (irq_vector)
on_brk:
        jmp (brk_vector)
nmi:
        jmp (nmi_vector)

; $EA31: the end of the default IRQ handler, acknowledging the timer.
.segment "IRQDONE"
irq_done:
        lda cia1_icr
        jmp restore

; $EA81: pull Y, X, A and return from the interrupt.
.segment "RESTORE"
restore:
        pla
        tay
        pla
        tax
        pla
return:
        rti

.segment "VECTORS"
        .word nmi, reset, irq
