; ANSIYES.COM: stays resident and answers the ANSI.SYS install check (INT 2Fh AX=1A00h, AL=FFh
; back) for a DOS whose console driver does not, such as DOSBox's. Everything else goes on to
; the handler that was there before.
; nasm -f bin -o ANSIYES.COM ansiyes.asm

BITS 16
CPU 8086
org 0x100

start:
    jmp install

previous_2f: dd 0

handler_2f:
    cmp ax, 0x1A00
    jne .chain
    mov al, 0xFF
    iret
.chain:
    jmp far [cs:previous_2f]

resident_end:

install:
    mov ax, 0x352F                  ; the handler there now
    int 0x21
    mov [previous_2f], bx
    mov [previous_2f + 2], es
    mov dx, handler_2f
    mov ax, 0x252F
    int 0x21
    mov es, [0x2C]                  ; the environment is not needed while resident
    mov ah, 0x49
    int 0x21
    mov dx, installed_message
    mov ah, 0x09
    int 0x21
    mov dx, (resident_end - start + 0x100 + 15) >> 4
    mov ax, 0x3100
    int 0x21

installed_message: db "ANSIYES: the ANSI install check is answered", 13, 10, "$"
