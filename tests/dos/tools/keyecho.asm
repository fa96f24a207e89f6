; KEYECHO.COM: reads keys through INT 16h and writes each as its BIOS key word in hex ("1E61 ")
; until Esc (011B), then ends. After each key it waits a clock tick and throws away whatever was
; typed ahead meanwhile, as a program that flushes the keyboard before it asks again does, writing
; "!" and the word for each key lost so: a feeder that types ahead shows up on the screen.
; nasm -f bin -o KEYECHO.COM keyecho.asm

BITS 16
CPU 8086
org 0x100

next_key:
    mov ah, 0x00
    int 0x16
    push ax
    call write_word
    pop ax
    cmp ax, 0x011B
    je .end
    call wait_tick
.drain:
    mov ah, 0x01
    int 0x16
    jz next_key
    mov ah, 0x00
    int 0x16
    push ax
    mov dl, '!'
    call write_char
    pop ax
    call write_word
    jmp .drain
.end:
    mov dl, 13
    call write_char
    mov dl, 10
    call write_char
    mov ax, 0x4C00
    int 0x21

; Waits until the BIOS tick count has moved twice: at least one whole tick.
wait_tick:
    push ds
    mov ax, 0x40
    mov ds, ax
    mov cx, 2
.tick:
    mov bx, [0x6C]
.same:
    sti
    hlt
    cmp bx, [0x6C]
    je .same
    loop .tick
    pop ds
    ret

%include "write_hex.inc"
