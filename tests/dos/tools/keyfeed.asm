; KEYFEED.COM: a resident key feeder for driving programs in DOSBox.
;
;   KEYFEED script   loads the script and stays resident; from then on, each time the BIOS
;                    keyboard buffer has stayed empty for QUIET_TICKS clock ticks, the next item
;                    of the script is carried out: a key is put into the buffer, or the text
;                    screen is copied into the feeder's own memory.
;   KEYFEED /W       waits (at most WAIT_TICKS) until the resident feeder has carried out its
;                    whole script, then writes the snapshots to SNAP1.SCR, SNAP2.SCR, ... in the
;                    current folder, SNAPA.SCR to SNAPC.SCR after SNAP9.SCR (4000 bytes each:
;                    character and attribute of each cell, row by row). Status 0 when the
;                    script was finished, 1 when it was not.
;
; The script is text: items separated by blanks or line ends. A hex number of one to four digits
; is a key as INT 16h AH=00h returns it (scan code high, character low: 1E61 is "a", 011B Esc,
; 1E00 Alt+A); S takes a snapshot; P lets one more quiet period pass; L and R hold the left or
; the right Shift key down in the BIOS keyboard status byte (0040:0017) from then on, and U lets
; both go, each item taking a quiet period as a key does. T sets the typing pace: from then on a
; quiet period is one tick, for text typed into an entry line, which keeps typed-ahead keys (a
; person types that fast); N sets the normal pace again, for keys that must wait until the program
; asks and for snapshots. T and N take no quiet period themselves: the item after T comes when one
; after a key would, and the item after N as long after the last typed key as any other waits
; after a key. F offers the keys after it all at once: at every tick as many of them as the BIOS
; buffer has room for, without waiting for it to empty, as far as the next item that is no key
; (which waits for a quiet period again). The feeder works from the
; timer tick (INT 1Ch) and makes no DOS call there; all file work is done by the two calls.
; nasm -f bin -o KEYFEED.COM keyfeed.asm

BITS 16
CPU 386
org 0x100

QUIET_TICKS     equ 3
WAIT_TICKS      equ 18 * 60
MAX_ITEMS       equ 2048
MAX_SNAPSHOTS   equ 12
SNAPSHOT_BYTES  equ 4000
MULTIPLEX_ID    equ 0xD7
ITEM_SNAPSHOT   equ 0x0000
ITEM_PAUSE      equ 0xFFFF
ITEM_LEFT_SHIFT equ 0xFFFE
ITEM_RIGHT_SHIFT equ 0xFFFD
ITEM_NO_SHIFT   equ 0xFFFC
ITEM_TYPING     equ 0xFFFB
ITEM_NORMAL     equ 0xFFFA
ITEM_FLOOD      equ 0xFFF9          ; the lowest of the items that are no key

start:
    jmp main

; ---- resident part -------------------------------------------------------------------------

previous_1c:    dd 0
previous_2f:    dd 0
item_count:     dw 0
next_item:      dw 0
snapshot_count: dw 0
quiet:          db 0
pace:           db QUIET_TICKS      ; the quiet ticks before the next item
busy:           db 0
flood:          db 0

; INT 2Fh AH=MULTIPLEX_ID AL=0: AL=FFh and BX = the feeder's segment.
handler_2f:
    cmp ah, MULTIPLEX_ID
    jne .chain
    test al, al
    jne .chain
    mov al, 0xFF
    mov bx, cs
    iret
.chain:
    jmp far [cs:previous_2f]

handler_1c:
    pushf
    call far [cs:previous_1c]
    cmp byte [cs:busy], 0
    jne .leave
    mov byte [cs:busy], 1
    push ax
    push bx
    push cx
    push dx
    push si
    push di
    push ds
    push es
    mov ax, 0x40
    mov ds, ax
.flooding:
    cmp byte [cs:flood], 0
    je .quiet_feed
    mov si, [cs:next_item]
    cmp si, [cs:item_count]
    jae .flood_over
    shl si, 1
    mov ax, [cs:items + si]
    test ax, ax
    jz .flood_over
    cmp ax, ITEM_FLOOD
    jae .flood_over
    mov bx, [0x1C]
    mov di, bx                      ; the place after the tail, wrapped: the head there is full
    add di, 2
    cmp di, [0x82]
    jb .room
    mov di, [0x80]
.room:
    cmp di, [0x1A]
    je .done
    mov [bx], ax
    mov [0x1C], di
    inc word [cs:next_item]
    jmp .flooding
.flood_over:
    mov byte [cs:flood], 0
.quiet_feed:
    mov ax, [0x1A]                  ; head and tail of the BIOS keyboard buffer
    cmp ax, [0x1C]
    jne .typed
    inc byte [cs:quiet]
.due:
    mov al, [cs:pace]
    cmp [cs:quiet], al
    jb .done
    mov si, [cs:next_item]
    cmp si, [cs:item_count]
    jae .done
    inc word [cs:next_item]
    shl si, 1
    mov ax, [cs:items + si]
    cmp ax, ITEM_TYPING
    je .typing
    cmp ax, ITEM_NORMAL
    je .normal
    mov byte [cs:quiet], 0
    cmp ax, ITEM_PAUSE
    je .done
    cmp ax, ITEM_SNAPSHOT
    je .snapshot
    cmp ax, ITEM_LEFT_SHIFT
    je .left_shift
    cmp ax, ITEM_RIGHT_SHIFT
    je .right_shift
    cmp ax, ITEM_NO_SHIFT
    je .no_shift
    cmp ax, ITEM_FLOOD
    je .flood
    mov bx, [0x1C]                  ; the buffer is empty: the key goes in at its tail
    mov [bx], ax
    add bx, 2
    cmp bx, [0x82]
    jb .stored
    mov bx, [0x80]
.stored:
    mov [0x1C], bx
    jmp .done
.snapshot:
    mov ax, [cs:snapshot_count]
    cmp ax, MAX_SNAPSHOTS
    jae .done
    inc word [cs:snapshot_count]
    mov bx, SNAPSHOT_BYTES
    mul bx
    add ax, snapshots
    mov di, ax
    mov si, [0x4E]                  ; the shown page's offset in video memory
    push cs
    pop es
    mov ax, 0xB800
    mov ds, ax
    mov cx, SNAPSHOT_BYTES / 2
    cld
    rep movsw
    jmp .done
.left_shift:
    or byte [0x17], 0x02
    jmp .done
.right_shift:
    or byte [0x17], 0x01
    jmp .done
.no_shift:
    and byte [0x17], 0xFC
    jmp .done
; A change of pace takes no quiet period of its own: the item after it is due as soon as the
; quiet ticks so far reach the new pace, which may be at once.
.typing:
    mov byte [cs:pace], 1
    jmp .due
.normal:
    mov byte [cs:pace], QUIET_TICKS
    jmp .due
.flood:
    mov byte [cs:flood], 1
    jmp .done
.typed:
    mov byte [cs:quiet], 0
.done:
    pop es
    pop ds
    pop di
    pop si
    pop dx
    pop cx
    pop bx
    pop ax
    mov byte [cs:busy], 0
.leave:
    iret

; ---- the two calls (this code stays resident too, below the items and snapshots) -------------------------------------------------------------------------

main:
    cld
    mov si, 0x81
    call skip_blanks
    cmp byte [si], '/'
    jne install
    mov al, [si + 1]
    or al, 0x20
    cmp al, 'w'
    je write_snapshots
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
    mov di, si                      ; the file name ends at the first blank or CR
.name:
    mov al, [di]
    cmp al, ' '
    jbe .named
    inc di
    jmp .name
.named:
    cmp di, si
    jne .has_name
    mov dx, usage_message
    jmp fail
.has_name:
    mov byte [di], 0
    mov dx, si
    mov ax, 0x3D00
    int 0x21
    jnc .opened
    mov dx, open_message
    jmp fail
.opened:
    mov bx, ax
    mov dx, snapshots
    mov cx, MAX_SNAPSHOTS * SNAPSHOT_BYTES - 1
    mov ah, 0x3F
    int 0x21
    jc .unreadable
    mov di, snapshots
    add di, ax
    mov byte [di], 0                ; the end of the text
    mov ah, 0x3E
    int 0x21
    call parse_script
    jc fail
    ; the script is parsed: the space it was read into is the snapshots' again
    mov di, snapshots
    mov cx, MAX_SNAPSHOTS * SNAPSHOT_BYTES
    xor al, al
    rep stosb
    mov ax, 0x351C
    int 0x21
    mov [previous_1c], bx
    mov [previous_1c + 2], es
    mov ax, 0x352F
    int 0x21
    mov [previous_2f], bx
    mov [previous_2f + 2], es
    mov dx, handler_2f
    mov ax, 0x252F
    int 0x21
    mov dx, handler_1c
    mov ax, 0x251C
    int 0x21
    mov es, [0x2C]
    mov ah, 0x49
    int 0x21
    mov dx, installed_message
    mov ah, 0x09
    int 0x21
    mov dx, resident_end + 15       ; offsets here count from the PSP
    mov cl, 4
    shr dx, cl
    mov ax, 0x3100
    int 0x21
.unreadable:
    mov dx, open_message
    jmp fail

; Parses the NUL-ended text at snapshots into items; carry and DX = message on a bad item.
parse_script:
    mov si, snapshots
    xor bp, bp                      ; items so far
.item:
    call skip_blanks
    mov al, [si]
    test al, al
    jz .end
    cmp bp, MAX_ITEMS
    jae .too_many
    or al, 0x20
    mov bx, ITEM_SNAPSHOT
    cmp al, 's'
    je .word_item
    mov bx, ITEM_PAUSE
    cmp al, 'p'
    je .word_item
    mov bx, ITEM_LEFT_SHIFT
    cmp al, 'l'
    je .word_item
    mov bx, ITEM_RIGHT_SHIFT
    cmp al, 'r'
    je .word_item
    mov bx, ITEM_NO_SHIFT
    cmp al, 'u'
    je .word_item
    mov bx, ITEM_TYPING
    cmp al, 't'
    je .word_item
    mov bx, ITEM_NORMAL
    cmp al, 'n'
    je .word_item
    mov bx, ITEM_FLOOD
    cmp al, 'f'
    je .word_item
    xor bx, bx                      ; a key: up to four hex digits
    xor cx, cx
.digit:
    mov al, [si]
    cmp al, ' '
    jbe .key_end
    or al, 0x20
    sub al, '0'
    cmp al, 9
    jbe .value
    sub al, 'a' - '0' - 10
    cmp al, 10
    jb .bad
    cmp al, 15
    ja .bad
.value:
    inc cx
    cmp cx, 4
    ja .bad
    shl bx, 4
    or bl, al
    inc si
    jmp .digit
.key_end:
    test bx, bx
    jz .bad                         ; 0000 would read as a snapshot
    cmp bx, ITEM_FLOOD
    jae .bad                        ; and these as the other items
    jmp .store
.word_item:
    inc si
    cmp byte [si], ' '
    ja .bad
.store:
    mov di, bp
    shl di, 1
    mov [items + di], bx
    inc bp
    jmp .item
.end:
    mov [item_count], bp
    clc
    ret
.too_many:
    mov dx, too_many_message
    stc
    ret
.bad:
    mov dx, bad_item_message
    stc
    ret

; Moves SI past blanks, tabs and line ends.
skip_blanks:
    mov al, [si]
    cmp al, ' '
    je .next
    cmp al, 9
    je .next
    cmp al, 10
    je .next
    cmp al, 13
    jne .done
    cmp si, 0x100                   ; the command tail ends at its CR; a script goes on past one
    jb .done
.next:
    inc si
    jmp skip_blanks
.done:
    ret

write_snapshots:
    mov ax, (MULTIPLEX_ID << 8)
    xor bx, bx
    int 0x2F
    cmp al, 0xFF
    je .resident
    mov dx, not_resident_message
    jmp fail
.resident:
    mov [feeder], bx
    mov es, bx
    push ds
    mov ax, 0x40
    mov ds, ax
    mov dx, [0x6C]                  ; the start of the wait, in ticks
.wait:
    mov ax, [es:next_item]
    cmp ax, [es:item_count]
    jae .finished
    mov ax, [0x6C]
    sub ax, dx
    cmp ax, WAIT_TICKS
    jae .gave_up
    sti
    hlt
    jmp .wait
.gave_up:
    pop ds
    mov byte [status], 1
    jmp .write
.finished:
    pop ds
.write:
    mov cx, [es:snapshot_count]
    mov byte [snapshot_name + 4], '1'
    mov word [snapshot_offset], snapshots
.file:
    jcxz .written
    push cx
    mov dx, snapshot_name
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc .write_failed
    mov bx, ax
    push ds
    mov dx, [snapshot_offset]
    mov ds, [feeder]
    mov cx, SNAPSHOT_BYTES
    mov ah, 0x40
    int 0x21
    pop ds
    jc .write_failed
    cmp ax, SNAPSHOT_BYTES
    jne .write_failed
    mov ah, 0x3E
    int 0x21
    jc .write_failed
    add word [snapshot_offset], SNAPSHOT_BYTES
    inc byte [snapshot_name + 4]    ; 1 to 9, then A, B, C
    cmp byte [snapshot_name + 4], '9' + 1
    jne .named
    mov byte [snapshot_name + 4], 'A'
.named:
    pop cx
    dec cx
    jmp .file
.write_failed:
    mov dx, write_message
    jmp fail
.written:
    mov dx, finished_message
    cmp byte [status], 0
    je .say
    mov dx, unfinished_message
.say:
    mov ah, 0x09
    int 0x21
    mov al, [status]
    mov ah, 0x4C
    int 0x21

; Writes the message at DX and ends with status 2.
fail:
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C02
    int 0x21

feeder:             dw 0
snapshot_offset:    dw 0
status:             db 0
snapshot_name:      db "SNAP1.SCR", 0
installed_message:  db "KEYFEED: resident", 13, 10, "$"
finished_message:   db "KEYFEED: script finished, snapshots written", 13, 10, "$"
unfinished_message: db "KEYFEED: script NOT finished, snapshots written", 13, 10, "$"
usage_message:      db "usage: KEYFEED script | KEYFEED /W", 13, 10, "$"
resident_message:   db "KEYFEED: already resident", 13, 10, "$"
not_resident_message: db "KEYFEED: not resident", 13, 10, "$"
open_message:       db "KEYFEED: cannot read the script", 13, 10, "$"
bad_item_message:   db "KEYFEED: bad script item", 13, 10, "$"
too_many_message:   db "KEYFEED: too many script items", 13, 10, "$"
write_message:      db "KEYFEED: cannot write a snapshot", 13, 10, "$"

section .bss
items:          resw MAX_ITEMS
; The snapshots; before the feeder is resident the script file is read into this space.
snapshots:      resb MAX_SNAPSHOTS * SNAPSHOT_BYTES
resident_end:
