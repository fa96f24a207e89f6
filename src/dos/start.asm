; The start-up of a DOS program built by g++ -m16: checks for a 386, points DS and ES at the data
; segment the loader gave SS, clears bss, and enters the C++ start (dos_start), which never returns.
; The CPU check comes first and uses 8086 instructions only, so that an older PC is told why it
; cannot run the program instead of hanging on a 32-bit instruction.

BITS 16
CPU 8086

extern dos_start
extern __bss_start
extern __bss_end
extern __stack_top
global _start
global dos_psp_segment

section .startup progbits alloc exec nowrite align=1

_start:
    mov bx, es                      ; the PSP, before ES is pointed at the data
    mov ax, ss
    mov ds, ax
    mov es, ax
    mov [dos_psp_segment], bx

    ; An 8086 or 80186 keeps FLAGS bits 12-15 set; an 80286 in real mode keeps them clear.
    pushf
    pop ax
    mov cx, ax
    and ax, 0x0FFF
    push ax
    popf
    pushf
    pop ax
    and ax, 0xF000
    cmp ax, 0xF000
    je .too_old
    mov ax, cx
    or ax, 0xF000
    push ax
    popf
    pushf
    pop ax
    push cx
    popf
    test ax, 0xF000
    jz .too_old

CPU 386
    cld
    mov di, __bss_start
    mov cx, __bss_end
    sub cx, di
    xor al, al
    rep stosb
    ; The compiler addresses the stack through ESP and EBP: their upper halves must be clear.
    mov esp, __stack_top
    xor ebp, ebp
    push dword 0                    ; where a return address would be
    jmp dos_start

CPU 8086
.too_old:
    mov dx, too_old_message
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C01
    int 0x21

section .data
too_old_message: db 13, 10, "Requires an 80386 or later", 13, 10, "$"
; In data, not bss: it is written before bss is cleared.
align 2
dos_psp_segment: dw 0
section .note.GNU-stack noalloc noexec nowrite progbits
