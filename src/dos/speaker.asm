; The PC speaker's tone, stopped from the timer: the BIOS calls INT 1Ch at each clock tick, and
; the handler here counts the tone's ticks down, turns the speaker off at zero and takes itself out
; of the chain again. It is hooked only while a tone sounds, so a run that DOS ends by itself
; (Ctrl+Break during a DOS call) leaves the vector pointing into freed memory for a tone's length
; at most, and the program's own end unhooks it at once (speaker_stop).
;
; Called from the compiler's code (32-bit operand size, so the calls push 32-bit return addresses):
;   speaker_start  AX = the PIT divisor, CX = ticks (1 or more); starts or restarts the tone
;   speaker_stop   silences the speaker and unhooks the handler if it is still first in the chain
; Both keep every register but the flags. The handler's state lives in the code segment, since
; an interrupt finds DS pointing anywhere.

BITS 16
CPU 386

global speaker_start
global speaker_stop
global speaker_handler

PIT_CONTROL     equ 0x43
PIT_CHANNEL_2   equ 0x42
SPEAKER_PORT    equ 0x61
TIMER_VECTOR    equ 0x1C * 4

section .text.speaker progbits alloc exec nowrite align=4

previous_handler:   dd 0
ticks_left:         dw 0
hooked:             db 0

speaker_handler:
    cmp word [cs:ticks_left], 0
    je .chain
    dec word [cs:ticks_left]
    jnz .chain
    push ax
    in al, SPEAKER_PORT
    and al, 0xFC
    out SPEAKER_PORT, al
    pop ax
    call unhook
.chain:
    jmp far [cs:previous_handler]

; Puts the previous handler back if ours is still the one the vector names: a program that
; hooked the timer after us keeps calling ours, which then only passes the ticks on. Interrupts
; are off.
unhook:
    cmp byte [cs:hooked], 0
    je .done
    push ds
    push eax
    xor ax, ax
    mov ds, ax
    cmp word [TIMER_VECTOR], speaker_handler
    jne .not_ours
    mov ax, cs
    cmp [TIMER_VECTOR + 2], ax
    jne .not_ours
    mov eax, [cs:previous_handler]
    mov [TIMER_VECTOR], eax
    mov byte [cs:hooked], 0
.not_ours:
    pop eax
    pop ds
.done:
    ret

speaker_start:
    pushf
    push ax
    push ds
    cli
    cmp byte [cs:hooked], 0
    jne .hooked
    push eax
    xor ax, ax
    mov ds, ax
    mov eax, [TIMER_VECTOR]
    mov [cs:previous_handler], eax
    mov word [TIMER_VECTOR], speaker_handler
    mov [TIMER_VECTOR + 2], cs
    mov byte [cs:hooked], 1
    pop eax
.hooked:
    mov [cs:ticks_left], cx
    push ax
    mov al, 0xB6                    ; channel 2, low byte then high byte, square wave
    out PIT_CONTROL, al
    pop ax
    out PIT_CHANNEL_2, al
    mov al, ah
    out PIT_CHANNEL_2, al
    in al, SPEAKER_PORT
    or al, 3                        ; the gate of channel 2 and the speaker's data line
    out SPEAKER_PORT, al
    pop ds
    pop ax
    popf
    o32 ret

speaker_stop:
    pushf
    push ax
    cli
    mov word [cs:ticks_left], 0
    in al, SPEAKER_PORT
    and al, 0xFC
    out SPEAKER_PORT, al
    call unhook
    pop ax
    popf
    o32 ret

section .note.GNU-stack noalloc noexec nowrite progbits
