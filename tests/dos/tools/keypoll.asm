; KEYPOLL.COM: a program that polls the keyboard before it reads, as many do: it asks whether a
; key is there (INT 16h AH=01h, and AH=11h for every second key) until one is, then reads it (AH=00h,
; or AH=10h) and writes the word read in hex ("1E61 "), after "!" and the word seen when the read
; gave another key than the look showed. Ends after Esc (011B).
; nasm -f bin -o KEYPOLL.COM keypoll.asm

BITS 16
CPU 8086
org 0x100

next_key:
    xor byte [enhanced], 0x10
.poll:
    mov ah, 0x01
    or ah, [enhanced]
    int 0x16
    jnz .there
    sti
    hlt
    jmp .poll
.there:
    mov [seen], ax
    mov ah, 0x00
    or ah, [enhanced]
    int 0x16
    cmp ax, [seen]
    je .same
    push ax
    mov dl, '!'
    call write_char
    mov ax, [seen]
    call write_word
    pop ax
.same:
    push ax
    call write_word
    pop ax
    cmp ax, 0x011B
    jne next_key
    mov dl, 13
    call write_char
    mov dl, 10
    call write_char
    mov ax, 0x4C00
    int 0x21

%include "write_hex.inc"

seen:       dw 0
enhanced:   db 0x10
