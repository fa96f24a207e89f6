; ANSIPRB.COM: asks the ANSI.SYS install check (INT 2Fh AX=1A00h) and says what came back, on
; standard output and in the exit status: 0 answered (AL=FFh), 1 not.
; nasm -f bin -o ANSIPRB.COM ansiprb.asm

BITS 16
CPU 8086
org 0x100

    mov ax, 0x1A00
    int 0x2F
    mov bl, 0
    mov dx, answered
    cmp al, 0xFF
    je .say
    mov bl, 1
    mov dx, not_answered
.say:
    mov ah, 0x09
    int 0x21
    mov al, bl
    mov ah, 0x4C
    int 0x21

answered: db "ANSI install check: answered", 13, 10, "$"
not_answered: db "ANSI install check: not answered", 13, 10, "$"
