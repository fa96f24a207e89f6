; SHORTWR.COM: stands for a disk that fills up, as DOS meets one: from its start on, every write of
; two bytes or more to a file (INT 21h AH=40h, a handle of 5 or more) writes one byte less and says
; so in AX, with no error, which is how DOS reports a full disk. Run again, it stops cutting.
; nasm -f bin -o SHORTWR.COM shortwr.asm

BITS 16
CPU 8086
org 0x100

MULTIPLEX_ID    equ 0xD8

start:
    jmp main

previous_21:    dd 0
previous_2f:    dd 0
cutting:        db 1

; INT 2Fh AH=MULTIPLEX_ID: stops cutting, AL=FFh.
handler_2f:
    cmp ah, MULTIPLEX_ID
    jne .chain
    mov byte [cs:cutting], 0
    mov al, 0xFF
    iret
.chain:
    jmp far [cs:previous_2f]

handler_21:
    cmp ah, 0x40
    jne .chain
    cmp byte [cs:cutting], 0
    je .chain
    cmp bx, 5
    jb .chain
    cmp cx, 2
    jb .chain
    dec cx
    pushf
    call far [cs:previous_21]
    inc cx                          ; the caller's CX as it was; INC leaves the carry
    retf 2                          ; with the flags DOS gave
.chain:
    jmp far [cs:previous_21]

resident_end:

main:
    mov ax, MULTIPLEX_ID << 8
    int 0x2F
    cmp al, 0xFF
    jne .install
    mov dx, stopped_message
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C00
    int 0x21
.install:
    mov ax, 0x3521
    int 0x21
    mov [previous_21], bx
    mov [previous_21 + 2], es
    mov ax, 0x352F
    int 0x21
    mov [previous_2f], bx
    mov [previous_2f + 2], es
    mov dx, handler_21
    mov ax, 0x2521
    int 0x21
    mov dx, handler_2f
    mov ax, 0x252F
    int 0x21
    mov dx, cutting_message
    mov ah, 0x09
    int 0x21
    mov dx, resident_end + 15       ; offsets here count from the PSP
    mov cl, 4
    shr dx, cl
    mov ax, 0x3100
    int 0x21

cutting_message: db "SHORTWR: writes are cut short", 13, 10, "$"
stopped_message: db "SHORTWR: writes are whole again", 13, 10, "$"
