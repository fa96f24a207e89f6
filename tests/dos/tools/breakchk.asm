; BREAKCHK.COM: DOS's Ctrl+C check during file calls (the BREAK setting, INT 21h AX=3300h), which
; DOSBox's shell has no command for. "BREAKCHK ON" turns it on first; either way it says how it
; stands, on standard output: "BREAK is on" or "BREAK is off".
; nasm -f bin -o BREAKCHK.COM breakchk.asm

BITS 16
CPU 8086
org 0x100

    mov si, 0x81                    ; the command tail: any "O" in it asks for ON
.scan:
    lodsb
    cmp al, 13
    je .ask
    cmp al, 'O'
    jne .scan
    mov ax, 0x3301
    mov dl, 1
    int 0x21
.ask:
    mov ax, 0x3300
    int 0x21
    mov dx, is_off
    test dl, dl
    jz .say
    mov dx, is_on
.say:
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C00
    int 0x21

is_on: db "BREAK is on", 13, 10, "$"
is_off: db "BREAK is off", 13, 10, "$"
