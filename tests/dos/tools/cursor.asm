; CURSOR.COM: the text cursor's shape (INT 10h AH=03h: first scan line high, last low; bit 13 hides
; it) on standard output as "CURSOR xxxx", four hex digits. "CURSOR B" first gives it the shape of a
; block (scan lines 0 to 7), one that no program would choose as its own.
; nasm -f bin -o CURSOR.COM cursor.asm

BITS 16
CPU 8086
org 0x100

    mov si, 0x81                    ; the command tail: any "B" in it asks for the block
.scan:
    lodsb
    cmp al, 13
    je .ask
    cmp al, 'B'
    jne .scan
    mov ah, 0x01
    mov cx, 0x0007
    int 0x10
.ask:
    mov ah, 0x03
    xor bh, bh
    int 0x10
    mov di, digits
    mov bx, cx
    mov cx, 4
.digit:
    push cx
    mov cl, 4
    rol bx, cl
    pop cx
    mov al, bl
    and al, 0x0F
    add al, '0'
    cmp al, '9'
    jbe .store
    add al, 'A' - '0' - 10
.store:
    mov [di], al
    inc di
    loop .digit
    mov dx, shape
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C00
    int 0x21

shape: db "CURSOR "
digits: db "0000", 13, 10, "$"
