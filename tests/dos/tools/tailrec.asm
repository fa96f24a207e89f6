; TAILREC.COM: a stand-in command interpreter (run as COMSPEC) that records the command tail it was
; started with: the 128 bytes at 80h of its PSP (the length byte, then the tail as DOS copied it)
; are appended to C:\TAILS.BIN, one record a run. Status 0, or 1 when the file cannot be written.
; nasm -f bin -o TAILREC.COM tailrec.asm

BITS 16
CPU 8086
org 0x100

start:
    mov dx, file_name
    mov ax, 0x3D01                  ; open for writing
    int 0x21
    jnc .opened
    mov dx, file_name
    xor cx, cx
    mov ah, 0x3C                    ; not there yet: made
    int 0x21
    jc .failed
.opened:
    mov bx, ax
    mov ax, 0x4202                  ; on at its end
    xor cx, cx
    xor dx, dx
    int 0x21
    jc .failed
    mov dx, 0x80
    mov cx, 128
    mov ah, 0x40
    int 0x21
    jc .failed
    cmp ax, 128
    jne .failed
    mov ah, 0x3E
    int 0x21
    jc .failed
    mov ax, 0x4C00
    int 0x21
.failed:
    mov ax, 0x4C01
    int 0x21

file_name: db "C:\TAILS.BIN", 0
