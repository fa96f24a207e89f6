; KEYTIME.COM: times a DOS program's answers to its keys, for the DOS speed benchmark.
;
;   KEYTIME          stays resident. From then on a stretch of work starts when a key is taken
;                    from the BIOS (INT 16h, AH=00h or 10h) while none is under way, and ends at the
;                    next INT 28h, which a program calls while it waits for a key with nothing to
;                    do (DOS calls it too while it waits for a line). Each stretch's length is kept.
;   KEYTIME /S       starts a stretch now (before a program is run: its start up to its first wait).
;   KEYTIME /R       ends the stretch under way (a program's end: from its last key until now),
;                    writes the stretches kept so far to standard output, one a line, in
;                    microseconds, and forgets them.
;
; The time is the BIOS tick count and the timer's counter within the tick: channel 0 is set to
; mode 2 (the same rate, 65536 counts a tick, counting down by one) so that the counter can be read
; to 1/1193182 of a second; a tick whose interrupt is still pending is counted. In DOSBox the timer
; runs on emulated time, so at a fixed cycle count a stretch is as long as its instructions.
; nasm -f bin -o KEYTIME.COM keytime.asm

BITS 16
CPU 386
org 0x100

MULTIPLEX_ID    equ 0xD9
MAX_STRETCHES   equ 256

start:
    jmp main

; ---- resident part ---------------------------------------------------------------------------

previous_16:    dd 0
previous_28:    dd 0
previous_2f:    dd 0
busy:           db 0
started:        dd 0
count:          dw 0
stretches:      times MAX_STRETCHES dd 0

; EAX = the time now, in timer counts (wrapping after an hour). Keeps every other register.
now:
    push ds
    push dx
    push cx
    pushf
    cli
    xor al, al                      ; latch channel 0
    out 0x43, al
    in al, 0x40
    mov ah, al
    in al, 0x40
    xchg al, ah
    mov cx, ax                      ; the counter: 65536 less the counts into this tick
    mov ax, 0x40
    mov ds, ax
    mov dx, [0x6C]                  ; the tick count's low word
    mov al, 0x0A                    ; the interrupt controller's request register
    out 0x20, al
    in al, 0x20
    test al, 1
    jz .counted
    cmp cx, 0x8000                  ; the counter has started the next tick, its interrupt not yet taken
    jb .counted
    inc dx
.counted:
    popf
    neg cx                          ; counts into the tick
    movzx eax, dx
    shl eax, 16
    mov ax, cx
    pop cx
    pop dx
    pop ds
    ret

start_stretch:
    push eax
    call now
    mov [cs:started], eax
    mov byte [cs:busy], 1
    pop eax
    ret

handler_16:
    cmp ah, 0x00
    je .read
    cmp ah, 0x10
    jne .chain
.read:
    cmp byte [cs:busy], 0
    jne .chain
    call start_stretch
.chain:
    jmp far [cs:previous_16]

; Ends the stretch under way, if one is, and keeps its length.
end_stretch:
    cmp byte [cs:busy], 0
    je .idle
    push eax
    push bx
    call now
    sub eax, [cs:started]
    mov bx, [cs:count]
    cmp bx, MAX_STRETCHES
    jae .full
    shl bx, 2
    mov [cs:stretches + bx], eax
    inc word [cs:count]
.full:
    mov byte [cs:busy], 0
    pop bx
    pop eax
.idle:
    ret

handler_28:
    call end_stretch
    jmp far [cs:previous_28]

; INT 2Fh AH=MULTIPLEX_ID: AL=0 installation check (AL=FFh, BX = the resident segment); AL=1 starts
; a stretch; AL=2 ends the one under way.
handler_2f:
    cmp ah, MULTIPLEX_ID
    jne .chain
    cmp al, 1
    je .start
    cmp al, 2
    je .end
    test al, al
    jne .chain
    mov al, 0xFF
    mov bx, cs
    iret
.start:
    call start_stretch
    iret
.end:
    call end_stretch
    iret
.chain:
    jmp far [cs:previous_2f]

resident_end:

; ---- the calls -------------------------------------------------------------------------------

main:
    cld
    mov si, 0x81
.blank:
    lodsb
    cmp al, ' '
    je .blank
    cmp al, '/'
    jne install
    lodsb
    or al, 0x20
    cmp al, 's'
    je start_now
    cmp al, 'r'
    je report
    mov dx, usage_message
    jmp fail

install:
    mov ax, (MULTIPLEX_ID << 8)
    xor bx, bx
    int 0x2F
    cmp al, 0xFF
    jne .not_yet
    mov dx, resident_message
    jmp fail
.not_yet:
    cli
    mov al, 0x34                    ; channel 0, low then high byte, mode 2
    out 0x43, al
    xor al, al                      ; 65536 counts: the BIOS's rate
    out 0x40, al
    out 0x40, al
    sti
    mov ax, 0x3516
    int 0x21
    mov [previous_16], bx
    mov [previous_16 + 2], es
    mov ax, 0x3528
    int 0x21
    mov [previous_28], bx
    mov [previous_28 + 2], es
    mov ax, 0x352F
    int 0x21
    mov [previous_2f], bx
    mov [previous_2f + 2], es
    mov dx, handler_16
    mov ax, 0x2516
    int 0x21
    mov dx, handler_28
    mov ax, 0x2528
    int 0x21
    mov dx, handler_2f
    mov ax, 0x252F
    int 0x21
    mov es, [0x2C]
    mov ah, 0x49
    int 0x21
    mov dx, resident_end + 15       ; offsets here count from the PSP
    shr dx, 4
    mov ax, 0x3100
    int 0x21

; BX = the resident segment, or the program ends with a message.
find_resident:
    mov ax, (MULTIPLEX_ID << 8)
    xor bx, bx
    int 0x2F
    cmp al, 0xFF
    je .found
    pop ax                          ; no return: the message and the end
    mov dx, absent_message
    jmp fail
.found:
    ret

start_now:
    call find_resident
    mov ax, (MULTIPLEX_ID << 8) | 1
    int 0x2F
    mov ax, 0x4C00
    int 0x21

report:
    call find_resident
    mov ax, (MULTIPLEX_ID << 8) | 2
    int 0x2F
    mov fs, bx
    xor si, si
.next:
    cmp si, [fs:count]
    jae .done
    mov bx, si
    shl bx, 2
    mov eax, [fs:stretches + bx]
    mov ecx, 1000000                ; counts to microseconds: * 1000000 / 1193182
    mul ecx
    mov ecx, 1193182
    div ecx
    call write_number
    inc si
    jmp .next
.done:
    mov word [fs:count], 0
    mov ax, 0x4C00
    int 0x21

; Writes EAX in decimal and a line end to standard output.
write_number:
    mov di, digits_end
    mov byte [di], 13
    mov byte [di + 1], 10
    mov ecx, 10
.digit:
    xor edx, edx
    div ecx
    add dl, '0'
    dec di
    mov [di], dl
    test eax, eax
    jnz .digit
    mov dx, di
    mov cx, digits_end + 2
    sub cx, di
    mov bx, 1
    mov ah, 0x40
    int 0x21
    ret

fail:
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C01
    int 0x21

usage_message:    db "Usage: KEYTIME [/S | /R]", 13, 10, "$"
resident_message: db "KEYTIME is resident already", 13, 10, "$"
absent_message:   db "KEYTIME is not resident", 13, 10, "$"
digits:           times 12 db 0
digits_end:       db 0, 0
