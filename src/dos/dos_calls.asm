; What the program needs of DOS and the BIOS that C++ cannot say by itself: a software interrupt
; whose number is known only when it runs, the handlers that keep DOS from asking the user about a
; disk failure or ending the program on Ctrl+C, and EXEC, after which DOS 2 keeps no register.
;
; Called from the compiler's code (32-bit operand size, so the calls push 32-bit return addresses),
; with register arguments:
;   dos_interrupt       AL = the interrupt, EDX = the offset of a register record (AX, BX, CX, DX,
;                       BP, SI, DI, FLAGS; 16 bits each) loaded before and stored after the call.
;                       Keeps EBP and EDX; DS and ES are the data segment again afterwards.
;   dos_hook_handlers   AL = what a disk failure answers DOS (3, fail the call, from DOS 3.1; 0,
;                       ignore it, before); hooks INT 23h and INT 24h. DOS puts both back from the
;                       PSP when the program ends.
;   dos_take_failure    EAX = the error code of the last disk failure (0 write-protected, 2 not
;                       ready, 7 unknown medium, ...) and forgets it, or -1 when there was none.
;   dos_exec            EDX = the program's path, EBX = the EXEC parameter block (both offsets in
;                       the data segment); EAX = 0, or the DOS error code plus 10000h.
;   dos_quiet_keys      EDX = a buffer of 80 bytes in the data segment. Where KVKEYS is
;                       resident and knows its path: the path copied there, NUL-ended, standard
;                       output put on NUL, and EAX = the handle that keeps the standard output
;                       that was; else EAX = -1 and nothing changed. Keeps EBP.
;   dos_stdout_back     EAX = that handle: standard output is that again, and the handle closed.
; The handlers' state lives in the code segment, since an interrupt finds DS pointing anywhere.

BITS 16
CPU 386

global dos_interrupt
global dos_hook_handlers
global dos_take_failure
global dos_exec
global dos_quiet_keys
global dos_stdout_back

KVKEYS_MULTIPLEX equ 0xCB               ; KVKEYS.COM's INT 2Fh number and signature
KVKEYS_SIGNATURE equ 'KV'

section .text.dos_calls progbits alloc exec nowrite align=4

failure_code:   dw 0
failure_seen:   db 0
failure_answer: db 3
saved_ss:       dw 0
saved_sp:       dw 0

; The flags a caller may set: carry, parity, auxiliary carry, zero, sign and overflow. Interrupts
; stay enabled and the direction forward, as the compiler's code needs them.
ARITHMETIC_FLAGS equ 0x08D5

dos_interrupt:
    push ebp
    push edx
    mov [cs:.call + 1], al
    jmp short .loaded                   ; the changed instruction is fetched afresh after a jump
.loaded:
    mov si, dx
    mov ax, [si + 14]
    and ax, ARITHMETIC_FLAGS
    or ax, 0x0200
    push ax
    mov ax, [si + 0]
    mov bx, [si + 2]
    mov cx, [si + 4]
    mov dx, [si + 6]
    mov bp, [si + 8]
    mov di, [si + 12]
    mov si, [si + 10]
    popf
.call:
    int 0x00
    pushf
    push di
    push si
    push bp
    push dx
    push cx
    push bx
    push ax
    mov ax, ss
    mov ds, ax
    mov es, ax
    cld
    mov si, sp
    mov di, [si + 16]                   ; the record's offset, pushed first
    mov cx, 8
    rep movsw
    add sp, 16
    pop edx
    pop ebp
    o32 ret

dos_hook_handlers:
    push edx
    push ds
    mov [cs:failure_answer], al
    push cs
    pop ds
    mov dx, break_handler
    mov ax, 0x2523
    int 0x21
    mov dx, failure_handler
    mov ax, 0x2524
    int 0x21
    pop ds
    pop edx
    o32 ret

dos_take_failure:
    xor eax, eax
    dec eax
    cmp byte [cs:failure_seen], 0
    je .none
    movzx eax, byte [cs:failure_code]
    mov byte [cs:failure_seen], 0
.none:
    o32 ret

; Ctrl+C or Ctrl+Break seen by DOS during a call: the call goes on. The program reads Ctrl+C as a
; key where it means something.
break_handler:
    iret

; A disk failure: DOS's question is never shown; the failure is kept for the caller, and the call
; fails (or, before DOS 3.1, is ignored, and the caller sees the failure kept).
failure_handler:
    mov [cs:failure_code], di
    mov byte [cs:failure_seen], 1
    mov al, [cs:failure_answer]
    iret

dos_exec:
    push ebp
    push esi
    push edi
    push ds
    push es
    mov [cs:saved_ss], ss
    mov [cs:saved_sp], sp
    mov ax, 0x4B00
    int 0x21
    cli
    mov ss, [cs:saved_ss]
    mov sp, [cs:saved_sp]
    sti
    movzx esp, sp                       ; the child may have left the upper half set
    pop es
    pop ds
    jc .failed
    xor eax, eax
    jmp short .done
.failed:
    movzx eax, ax
    or eax, 0x10000
.done:
    pop edi
    pop esi
    pop ebp
    o32 ret

dos_quiet_keys:
    mov edi, edx
    mov ax, KVKEYS_MULTIPLEX << 8
    xor bx, bx
    xor cx, cx
    int 0x2F
    cmp al, 0xFF
    jne .none
    cmp cx, KVKEYS_SIGNATURE
    jne .none
    push ds
    mov ds, bx
    mov si, dx
    mov bx, di
.copy:                                  ; KVKEYS keeps at most 80 bytes, the NUL included
    lodsb
    stosb
    test al, al
    jnz .copy
    pop ds
    cmp byte [bx], 0
    je .none                            ; KVKEYS does not know its path
    push word 0x004C                    ; "NUL", on the stack, which is in the data segment
    push word 0x554E
    mov dx, sp
    mov ax, 0x3D01
    int 0x21
    pop dx
    pop dx
    jc .none
    xchg ax, si                         ; NUL's handle
    mov di, -1
    mov ah, 0x45
    mov bx, 1
    int 0x21
    jc .close
    xchg ax, di                         ; standard output as it was
    mov ah, 0x46
    mov bx, si
    mov cx, 1
    int 0x21
.close:
    mov ah, 0x3E
    mov bx, si
    int 0x21
    movsx eax, di
    o32 ret
.none:
    or eax, -1
    o32 ret

dos_stdout_back:
    xchg ax, bx
    mov ah, 0x46
    mov cx, 1
    int 0x21
    mov ah, 0x3E
    int 0x21
    o32 ret

section .note.GNU-stack noalloc noexec nowrite progbits
