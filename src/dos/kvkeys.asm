; KVKEYS.COM: the hot keys of C:\MACROS.BAT for a DOS console that does not take keyboard
; reassignments (DOSBox's). It reads the ANSI reassignment sequences of a batch file as ANSI.SYS
; reads them (ESC [, then the key and what it types: numbers and quoted texts, joined by ';', up
; to the final p), and stays resident on INT 16h: a bound key, read by any program through the
; BIOS, types its text one character a read. Run again, the resident copy takes the file afresh.
;
;   KVKEYS [file] [/R:bytes]   binds the keys of the file (C:\MACROS.BAT), loading where needed
;   KVKEYS /U                  takes the resident copy out of memory, where its vectors are first
;
; The room for the keys' texts is set at load (/R, 4096 bytes by default). Each key in it is a word
; (the character, or the scan code with character 0 for an extended key), the text's length, and
; the text: its bytes as typed, 0 and a scan code for an extended key.
;
; INT 2Fh AH=MULTIPLEX_ID AL=0 finds the resident copy: AL=FFh, BX its segment, CX=SIGNATURE and
; DX the offset of its own path (empty when DOS did not give it), by which KEYVANE.EXE runs it to
; take a new MACROS.BAT. AL=1 does the same and, with BL=1, lets every key through untouched until
; it is called again with BL=0: KEYVANE.EXE reads the hot keys themselves while it runs. Where the console acts on ANSI sequences and no driver answers the ANSI.SYS
; install check (INT 2Fh AX=1A00h), KVKEYS answers it.
; nasm -f bin -o KVKEYS.COM kvkeys.asm

BITS 16
CPU 8086
org 0x100

MULTIPLEX_ID    equ 0xCB
SIGNATURE       equ 'KV'
DEFAULT_ROOM    equ 4096
MIN_ROOM        equ 64
MAX_ROOM        equ 32768
PATH_BYTES      equ 80
LINE_BYTES      equ 4400
FLAT_BYTES      equ 4096            ; what one sequence may carry, as the ANSI driver keeps
FILE_BUFFER     equ 512
ENTRY_HEAD      equ 4               ; the key word and the text's length

start:
    jmp main

; ---- resident part -------------------------------------------------------------------------

previous_16:    dd 0
previous_2f:    dd 0
typing:         dw 0                ; the next byte of the text being typed
typing_end:     dw 0
room_used:      dw 0
room_size:      dw 0
answer_check:   db 0                ; 1: KVKEYS answers the ANSI install check
passing:        db 0                ; 1: every key goes through untouched
path:           times PATH_BYTES db 0

handler_2f:
    cmp ax, 0x1A00
    jne .mine
    cmp byte [cs:answer_check], 0
    je .chain
    mov al, 0xFF
    iret
.mine:
    cmp ah, MULTIPLEX_ID
    jne .chain
    cmp al, 1
    ja .chain
    jne .found
    mov [cs:passing], bl
.found:
    mov al, 0xFF
    mov bx, cs
    mov cx, SIGNATURE
    mov dx, path
    iret
.chain:
    jmp far [cs:previous_2f]

; The reads (AH=00h, 10h) and the keystroke-available calls (AH=01h, 11h) see a bound key's text
; before anything the BIOS holds; everything else goes on to the BIOS.
handler_16:
    sti
    cmp byte [cs:passing], 0
    jne .pass
    push bp
    mov bp, sp                      ; the caller's flags at [bp + 6]
    push bx
    push cx
    push si
    mov bh, ah                      ; the call asked for
    mov bl, ah
    and bl, 0xEF
    cmp bl, 1
    ja .chain                       ; BL: 0 a read, 1 a look
.look:
    mov si, [cs:typing]
    cmp si, [cs:typing_end]
    jb .typing
    mov ah, bh
    pushf
    call far [cs:previous_16]
    jnz .got
    test bl, bl
    jnz .none                       ; a look that found no key
.got:
    call find_key
    jc .key                         ; not bound: the key as it is
    test bl, bl
    jz .start
    mov ah, bh                      ; a look: the bound key is taken out of the BIOS buffer
    and ah, 0x10
    pushf
    call far [cs:previous_16]
.start:
    mov [cs:typing], si
    add si, cx
    mov [cs:typing_end], si
    jmp .look
.typing:
    cs lodsb
    xor ah, ah
    test al, al
    jnz .character
    cs lodsb                        ; 0 and a scan code: an extended key
    xchg al, ah
    jmp .typed
.character:
    cmp al, 13
    jne .typed
    mov ah, 0x1C                    ; Enter as the Enter key
.typed:
    test bl, bl
    jnz .key                        ; a look leaves it to be read
    mov [cs:typing], si
.key:
    and byte [bp + 6], 0xBF         ; ZF clear: a key is there
    jmp .leave
.none:
    or byte [bp + 6], 0x40
.leave:
    pop si
    pop cx
    pop bx
    pop bp
    iret
.chain:
    pop si
    pop cx
    pop bx
    pop bp
.pass:
    jmp far [cs:previous_16]

; AX = a key as the BIOS gives it. Carry clear when it is bound: SI its text, CX the text's length.
find_key:
    push dx
    mov dx, ax
    test dl, dl
    jz .extended
    xor dh, dh                      ; a character binds whatever key typed it
.extended:
    mov si, room
.entry:
    mov cx, room
    add cx, [cs:room_used]
    cmp si, cx
    jae .unbound
    mov cx, [cs:si + 2]
    cmp dx, [cs:si]
    lea si, [si + ENTRY_HEAD]
    je .bound
    add si, cx
    jmp .entry
.unbound:
    stc
.bound:
    pop dx
    ret

; The end of the first load: the keys (CX bytes at DS:SI) into the room, and resident in DX
; paragraphs with status AL. The room is where the transient part was.
stay:
    mov di, room
    rep movsb
    mov [room_used], bx
    mov ah, 0x31
    int 0x21

room:

; ---- the transient part ----------------------------------------------------------------------

main:
    cld
    mov ah, 0x30
    int 0x21
    cmp al, 3
    jae .dos_ok
    mov dx, old_dos_message
    jmp fail
.dos_ok:
    call read_arguments
    call find_resident
    cmp byte [unload], 0
    jne unload_resident
    mov ax, [room_option]
    cmp word [resident], 0
    je .sized
    mov ax, [es:room_size]
    cmp word [room_option], 0
    je .sized
    cmp ax, [room_option]
    je .sized
    push ax
    mov dx, room_kept_message
    call write
    pop ax
    push ax
    call write_number
    mov dx, room_kept_end
    call write
    pop ax
.sized:
    test ax, ax
    jnz .have_size
    mov ax, DEFAULT_ROOM
.have_size:
    mov [room_bytes], ax
    push cs
    pop es
    call read_file
    jnc .read
    mov byte [status], 1
    mov dx, unreadable_message
    call write
    mov dx, [file_name]
    call write_text
    mov dx, keys_kept_message
    cmp word [resident], 0
    jne fail_with_status
    mov dx, no_keys_message
    call write
.read:
    cmp word [resident], 0
    je install
    ; the resident copy takes the keys, and types nothing more of the old ones
    mov es, [resident]
    mov di, room
    mov si, scratch
    mov cx, [used]
    cli
    mov word [es:typing], 0
    mov word [es:typing_end], 0
    rep movsb
    mov ax, [used]
    mov [es:room_used], ax
    sti
    call write_summary
    mov al, [status]
    mov ah, 0x4C
    int 0x21

install:
    call probe_console
    call keep_path
    mov ax, 0x3516
    int 0x21
    mov [previous_16], bx
    mov [previous_16 + 2], es
    mov ax, 0x352F
    int 0x21
    mov [previous_2f], bx
    mov [previous_2f + 2], es
    mov dx, handler_2f
    mov ax, 0x252F
    int 0x21
    mov dx, handler_16
    mov ax, 0x2516
    int 0x21
    mov es, [0x2C]                  ; the environment is not needed while resident
    mov ah, 0x49
    int 0x21
    mov word [0x2C], 0
    mov ax, [room_bytes]
    mov [room_size], ax
    add ax, room + 15               ; offsets count from the PSP
    mov cl, 4
    shr ax, cl
    mov [paragraphs], ax
    mov dx, resident_message
    call write
    mov ax, [paragraphs]
    mov cl, 4
    shl ax, cl
    call write_number
    mov dx, resident_end_message
    call write
    call write_summary
    push cs
    pop es
    mov si, scratch
    mov cx, [used]
    mov bx, cx
    mov dx, [paragraphs]
    mov al, [status]
    jmp stay

; "7 keys bound, 412 of 4096 bytes" for the keys in the scratch.
write_summary:
    xor ax, ax
    mov si, scratch
.count:
    mov cx, si
    sub cx, scratch
    cmp cx, [used]
    jae .counted
    inc ax
    add si, [si + 2]
    add si, ENTRY_HEAD
    jmp .count
.counted:
    push ax
    call write_number
    pop ax
    mov dx, keys_message
    cmp ax, 1
    jne .plural
    mov dx, key_message
.plural:
    call write
    mov ax, [used]
    call write_number
    mov dx, of_message
    call write
    mov ax, [room_bytes]
    call write_number
    mov dx, bytes_message
    jmp write

; Sets [resident] to the resident copy's segment (and ES to it), or leaves it 0. Another program
; on the multiplex number, or another build of KVKEYS, ends the run.
find_resident:
    mov ax, MULTIPLEX_ID << 8
    xor bx, bx
    xor cx, cx
    xor dx, dx
    int 0x2F
    cmp al, 0xFF
    jne .none
    mov ax, dx
    mov dx, taken_message
    cmp cx, SIGNATURE
    jne fail
    cmp ax, path
    jne fail
    mov [resident], bx
    mov es, bx
.none:
    ret

unload_resident:
    mov bp, [resident]
    mov dx, not_resident_message
    test bp, bp
    jz fail_with_one
    xor di, di                      ; bit 1: INT 16h moved on, bit 0: INT 2Fh
    mov ax, 0x3516
    mov si, handler_16
    call vector_moved
    mov ax, 0x352F
    mov si, handler_2f
    call vector_moved
    test di, di
    jz .free
    mov dx, not_unloaded_message
    call write
    test di, 2
    jz .only_2f
    mov dx, int16_name
    call write
    test di, 1
    jz .told
    mov dx, and_message
    call write
.only_2f:
    mov dx, int2f_name
    call write
.told:
    mov dx, hooked_since_message
    jmp fail_with_one
.free:
    mov es, bp
    push ds
    lds dx, [es:previous_16]
    mov ax, 0x2516
    int 0x21
    lds dx, [es:previous_2f]
    mov ax, 0x252F
    int 0x21
    pop ds
    mov ah, 0x49
    int 0x21
    mov dx, unloaded_message
    call write
    mov ax, 0x4C00
    int 0x21

; AX = 35xxh: DI shifted left, and its bit 0 set when the vector no longer points at BP:SI.
vector_moved:
    shl di, 1
    int 0x21
    cmp bx, si
    jne .moved
    mov ax, es
    cmp ax, bp
    je .ours
.moved:
    or di, 1
.ours:
    ret

; The ANSI install check is KVKEYS's to answer only where nothing answers it and the console acts
; on ANSI sequences: ESC[H is written to the console (CON, whatever standard output is), and only a
; console that takes it puts the cursor at the top left; one that shows it as text moves the cursor
; on by three cells, and those are wiped. The cursor is put back where it was.
probe_console:
    mov ax, 0x1A00
    int 0x2F
    cmp al, 0xFF
    je .done
    mov ah, 0x0F
    int 0x10
    mov [page], bh                  ; the page shown
    mov ah, 0x03
    int 0x10
    mov [cursor], dx
    mov ax, 0x3D01
    mov dx, console_name
    int 0x21
    jc .done
    mov [console], ax
    mov bx, ax
    mov dx, probe_bytes
    mov cx, 3
    mov ah, 0x40
    int 0x21
    mov bh, [page]
    mov ah, 0x03
    int 0x10
    test dx, dx
    jnz .shown
    mov byte [answer_check], 1
    jmp .close
.shown:
    mov bx, [console]
    mov dx, wipe_bytes
    mov cx, wipe_end - wipe_bytes
    mov ah, 0x40
    int 0x21
.close:
    mov bx, [console]
    mov ah, 0x3E
    int 0x21
    mov bh, [page]
    mov dx, [cursor]
    mov ah, 0x02
    int 0x10
.done:
    ret

; The resident copy keeps the path it was started from (DOS 3 puts it after the environment), so
; that KEYVANE.EXE can run it again. A path that does not fit leaves it empty.
keep_path:
    push ds
    push cs
    pop es
    cmp word [0x2C], 0
    je .kept
    mov ds, [0x2C]
    xor si, si
.variable:
    lodsb
    test al, al
    jnz .variable
    cmp byte [si], 0
    jne .variable
    add si, 3                       ; the second NUL and the count of strings after it
    mov di, path
    mov cx, PATH_BYTES
.copy:
    lodsb
    stosb
    test al, al
    jz .kept
    loop .copy
    mov byte [es:path], 0
.kept:
    pop ds
    ret

; The command tail: a file name, /R:bytes, /U, /?. Anything else ends the run with status 2.
read_arguments:
    mov si, 0x81
.next:
    lodsb
    cmp al, 13
    je .done
    cmp al, ' '
    jbe .next
    cmp al, '/'
    je .switch
    cmp word [file_name], default_file
    jne bad_argument
    lea dx, [si - 1]
    mov [file_name], dx
.name:
    lodsb
    cmp al, ' '
    ja .name
    mov byte [si - 1], 0
    cmp al, 13
    jne .next
.done:
    ret
.switch:
    lodsb
    or al, 0x20
    cmp al, '?'
    je usage
    cmp al, 'u'
    je .unload
    cmp al, 'r'
    jne bad_argument
    lodsb
    cmp al, ':'
    jne bad_argument
    xor bx, bx
    mov cx, 10
.digit:
    mov al, [si]
    sub al, '0'
    cmp al, 9
    ja .number_end
    inc si
    cbw
    xchg ax, bx
    mul cx
    jc bad_argument
    add bx, ax
    jc bad_argument
    cmp bx, MAX_ROOM
    ja bad_argument
    jmp .digit
.number_end:
    cmp bx, MIN_ROOM
    jb bad_argument
    mov [room_option], bx
    jmp .switch_end
.unload:
    mov byte [unload], 1
.switch_end:
    cmp byte [si], ' '
    ja bad_argument
    jmp .next

usage:
    mov dx, usage_message
    call write
    mov ax, 0x4C00
    int 0x21

bad_argument:
    mov dx, bad_argument_message
    call write
    mov ax, 0x4C02
    int 0x21

; ---- reading the file ------------------------------------------------------------------------

; Reads the file's reassignments into the scratch; carry set when the file cannot be read.
read_file:
    mov ax, 0x3D00
    mov dx, [file_name]
    int 0x21
    jc .failed
    mov [handle], ax
.line:
    call read_line
    jc .end
    inc word [line_number]
    call read_sequences
    jmp .line
.end:
    mov bx, [handle]
    mov ah, 0x3E
    int 0x21
    cmp byte [read_failed], 0
    je .done
.failed:
    mov word [used], 0
    stc
.done:
    ret

; One line into the line buffer, [line_end] after it; carry set at the end of the file. A line ends
; at CR, at LF, and at CR LF; the file at its end or at character 26, as the command interpreter
; reads a batch file. What passes the buffer is not kept, and marks the line as too long.
read_line:
    mov di, line
    mov byte [too_long], 0
.byte:
    call next_byte
    jc .end
    cmp al, 10
    jne .not_lf
    cmp byte [after_cr], 0
    mov byte [after_cr], 0
    jne .byte                       ; the LF of CR LF
    jmp .ended
.not_lf:
    mov byte [after_cr], 0
    cmp al, 13
    jne .keep
    mov byte [after_cr], 1
    jmp .ended
.keep:
    cmp di, line + LINE_BYTES
    jae .long
    stosb
    jmp .byte
.long:
    mov byte [too_long], 1
    jmp .byte
.end:
    cmp di, line
    jne .ended
    cmp byte [too_long], 0
    jne .ended
    stc
    ret
.ended:
    mov [line_end], di
    clc
    ret

; AL = the file's next byte; carry set at its end.
next_byte:
    cmp byte [at_end], 0
    jne .end
    mov bx, [buffer_at]
    cmp bx, [buffer_length]
    jb .have
    push cx
    push dx
    mov bx, [handle]
    mov cx, FILE_BUFFER
    mov dx, file_buffer
    mov ah, 0x3F
    int 0x21
    pop dx
    pop cx
    jnc .read
    mov byte [read_failed], 1
    xor ax, ax
.read:
    mov [buffer_length], ax
    xor bx, bx
    test ax, ax
    jz .ended
.have:
    mov al, [file_buffer + bx]
    inc bx
    mov [buffer_at], bx
    cmp al, 26
    je .ended
    clc
    ret
.ended:
    mov byte [at_end], 1
.end:
    stc
    ret

; The sequences of the line. The command interpreter does not show a remark or a label, so their
; lines bind nothing.
read_sequences:
    mov si, line
.lead:
    cmp si, [line_end]
    jae .done
    lodsb
    cmp al, ' '
    je .lead
    cmp al, 9
    je .lead
    cmp al, '@'
    je .lead
    cmp al, ':'
    je .done
    dec si
    mov ax, [line_end]
    sub ax, si
    cmp ax, 3
    jb .scan
    mov ax, [si]
    or ax, 0x2020
    cmp ax, 're'
    jne .scan
    mov al, [si + 2]
    or al, 0x20
    cmp al, 'm'
    jne .scan
    lea bx, [si + 3]
    cmp bx, [line_end]
    jae .done
    cmp byte [bx], ' '
    jbe .done
.scan:
    cmp si, [line_end]
    jae .done
    lodsb
    cmp al, 27
    jne .scan
    cmp si, [line_end]
    jae .done
    cmp byte [si], '['
    jne .scan
    inc si
    call sequence
    jmp .scan
.done:
    ret

; SI after "ESC[": reads the sequence up to its final letter, its parameters run together into
; the flat bytes. A reassignment (final p) whose parameters are all numbers of 0 to 255 and quoted
; texts, none empty, binds; one that is not, or any sequence the line ends inside, is reported.
; Other sequences (the cursor and colour ones) are no business of KVKEYS.
sequence:
    mov di, flat
    mov byte [bad], 0
    mov byte [filled], 0            ; the parameter being read has its value
.next:
    cmp si, [line_end]
    jae .cut
    lodsb
    cmp al, '"'
    je .text
    cmp al, "'"
    je .text
    mov ah, al
    sub ah, '0'
    cmp ah, 9
    jbe .number
    cmp al, ';'
    je .separator
    mov ah, al
    or ah, 0x20
    cmp ah, 'a'
    jb .other
    cmp ah, 'z'
    ja .other
    cmp al, 'p'
    jne .done
    cmp byte [filled], 0
    je .unreadable
    cmp byte [bad], 0
    jne .unreadable
    jmp bind
.other:
    cmp al, ' '
    jb .cut                         ; a control byte ends any sequence
    mov byte [bad], 1
    jmp .next
.separator:
    cmp byte [filled], 0
    jne .separated
    mov byte [bad], 1
.separated:
    mov byte [filled], 0
    jmp .next
.text:
    call second_value
    mov ah, al
.text_byte:
    cmp si, [line_end]
    jae .cut
    lodsb
    cmp al, ah
    je .next
    cmp al, 27
    je .cut_at_escape
    call put
    jmp .text_byte
.number:
    call second_value
    xor dx, dx
    dec si
.digit:
    cmp si, [line_end]
    jae .number_end
    mov al, [si]
    sub al, '0'
    cmp al, 9
    ja .number_end
    inc si
    cmp dx, 256
    jae .digit                      ; too large already
    cbw
    xchg ax, dx
    mov cl, 10
    mul cl
    add dx, ax
    jmp .digit
.number_end:
    cmp dx, 255
    jbe .byte_value
    mov byte [bad], 1
.byte_value:
    mov al, dl
    call put
    jmp .next
.cut_at_escape:
    dec si                          ; the new ESC starts a sequence of its own
.cut:
.unreadable:
    mov dx, unreadable_line_message
    jmp line_message
.done:
    ret

; A parameter begins: a second value in it makes the sequence unreadable.
second_value:
    cmp byte [filled], 0
    je .first
    mov byte [bad], 1
.first:
    mov byte [filled], 1
    ret

; AL into the flat bytes at DI, where there is room.
put:
    cmp di, flat + FLAT_BYTES
    jae .full
    stosb
    ret
.full:
    mov byte [bad], 1
    ret

; "KVKEYS: line N: " and the message at DX; the status becomes 1. Keeps SI.
line_message:
    push dx
    mov byte [status], 1
    mov dx, line_message_start
    call write
    mov ax, [line_number]
    call write_number
    mov dx, colon_message
    call write
    pop dx
    jmp write

; The flat bytes from flat to DI: the key (one character, or 0 and a scan code) and its text.
; The key is unbound first; a text of nothing, of the key itself, or of a line feed alone (what an
; UnloadLine gives) leaves it unbound. A key either gets all of its text or stays unbound.
bind:
    push si
    mov cx, di
    sub cx, flat
    mov bx, flat
    jcxz .unreadable
    mov dl, [bx]
    xor dh, dh
    mov ax, 1
    test dl, dl
    jnz .key
    cmp cx, 2
    jb .unreadable
    mov dh, [bx + 1]
    inc ax
.key:
    add bx, ax
    sub cx, ax                      ; BX, CX: the text; AX: the key's length; DX: the key
    mov si, bx
    mov di, cx
.pair:
    test di, di
    jz .whole
    dec di
    cmp byte [si], 0
    jne .pair_next
    test di, di
    jz .unreadable                  ; a 0 with no scan code after it
    dec di
    inc si
.pair_next:
    inc si
    jmp .pair
.whole:
    push ax
    call unbind
    pop ax
    jcxz .done
    cmp cx, 1
    jne .not_feed
    cmp byte [bx], 10
    je .done
.not_feed:
    cmp cx, ax
    jne .store
    push cx
    mov si, flat
    mov di, bx
    mov cx, ax
    repe cmpsb
    pop cx
    je .done
.store:
    mov ax, [used]
    add ax, ENTRY_HEAD
    add ax, cx
    cmp ax, [room_bytes]
    ja .no_room
    mov di, scratch
    add di, [used]
    mov [used], ax
    mov [di], dx
    mov [di + 2], cx
    add di, ENTRY_HEAD
    mov si, bx
    rep movsb
.done:
    pop si
    ret
.unreadable:
    pop si
    mov dx, unreadable_line_message
    jmp line_message
.no_room:
    push dx
    mov dx, no_room_message
    call line_message
    pop dx
    call write_key
    mov dx, no_room_end
    pop si
    jmp write

; Takes the key DX out of the scratch, if it is there.
unbind:
    push si
    push cx
    mov si, scratch
.entry:
    mov cx, si
    sub cx, scratch
    cmp cx, [used]
    jae .done
    mov cx, [si + 2]
    add cx, ENTRY_HEAD
    cmp dx, [si]
    je .found
    add si, cx
    jmp .entry
.found:
    sub [used], cx
    mov di, si
    add si, cx
    mov cx, scratch
    add cx, [used]
    sub cx, di
    rep movsb
.done:
    pop cx
    pop si
    ret

; ---- writing -----------------------------------------------------------------------------------

; The key DX by its name: "Alt+D", or its codes ("key 0;59", "key 97").
write_key:
    test dl, dl
    jnz .character
    mov si, alt_keys
.row:
    lodsb
    cmp al, 0xFF
    je .codes
    mov ah, dh
    sub ah, al
    mov cl, ah                      ; how far into the row
    xor bx, bx
.find:
    lodsb
    test al, al
    jz .row
    cmp bl, cl
    je .found
    inc bx
    jmp .find
.found:
    push ax
    mov dx, alt_message
    call write
    pop dx
    jmp write_character
.codes:
    push dx
    mov dx, extended_message
    call write
    pop ax
    mov al, ah
    jmp .number
.character:
    push dx
    mov dx, character_message
    call write
    pop ax
.number:
    xor ah, ah
    jmp write_number

; AX in decimal.
write_number:
    mov bx, 10
    xor cx, cx
.divide:
    xor dx, dx
    div bx
    push dx
    inc cx
    test ax, ax
    jnz .divide
.digit:
    pop dx
    add dl, '0'
    call write_character
    loop .digit
    ret

write_character:
    mov ah, 0x02
    int 0x21
    ret

; The '$'-ended text at DX.
write:
    mov ah, 0x09
    int 0x21
    ret

; The NUL-ended text at DX.
write_text:
    mov si, dx
.next:
    lodsb
    test al, al
    jz .done
    mov dl, al
    call write_character
    jmp .next
.done:
    ret

; The message at DX, then the end with status 2.
fail:
    mov byte [status], 2
fail_with_status:
    call write
    mov al, [status]
    mov ah, 0x4C
    int 0x21

fail_with_one:
    mov byte [status], 1
    jmp fail_with_status

; ---- data ---------------------------------------------------------------------------------------

file_name:      dw default_file
room_option:    dw 0
room_bytes:     dw 0
resident:       dw 0
paragraphs:     dw 0
cursor:         dw 0
console:        dw 0
page:           db 0
used:           dw 0
handle:         dw 0
line_number:    dw 0
line_end:       dw 0
buffer_at:      dw 0
buffer_length:  dw 0
status:         db 0
unload:         db 0
at_end:         db 0
after_cr:       db 0
too_long:       db 0
read_failed:    db 0
bad:            db 0
filled:         db 0

default_file:   db "C:\MACROS.BAT", 0
console_name:   db "CON", 0
probe_bytes:    db 27, "[H"
wipe_bytes:     db 8, 8, 8, "   ", 8, 8, 8
wipe_end:
; The Alt keys by scan code: a row's first code, its letters, 0; FFh after the last row.
alt_keys:       db 16, "QWERTYUIOP", 0, 30, "ASDFGHJKL", 0, 44, "ZXCVBNM", 0, 120, "1234567890", 0, 0xFF

usage_message:
    db "Usage: KVKEYS [file] [/R:bytes]   bind the hot keys of the file (C:\MACROS.BAT)", 13, 10
    db "       KVKEYS /U                  take KVKEYS out of memory", 13, 10
    db 13, 10
    db "Reads the ANSI keyboard reassignments (ESC[...p) of a batch file as ANSI.SYS", 13, 10
    db "does and stays resident: a bound key types its text into any program that reads", 13, 10
    db "the keyboard through the BIOS. Run again, it takes the file afresh. Where the", 13, 10
    db "console acts on ANSI sequences but nothing answers the ANSI install check", 13, 10
    db "(DOSBox), KVKEYS answers it, so that KEYVANE runs there.", 13, 10
    db "  /R:bytes  room for the keys' texts, set at load: 64 to 32768, 4096 by default", 13, 10
    db "ERRORLEVEL: 0 all bound, 1 a line or a key left unbound, 2 a bad argument", 13, 10, "$"
bad_argument_message:   db "KVKEYS: bad argument (KVKEYS /? gives the usage)", 13, 10, "$"
old_dos_message:        db "KVKEYS: needs DOS 3 or later", 13, 10, "$"
taken_message:          db "KVKEYS: another program (or KVKEYS build) has its multiplex number CBh", 13, 10, "$"
not_resident_message:   db "KVKEYS: not resident", 13, 10, "$"
not_unloaded_message:   db "KVKEYS: not unloaded: $"
int16_name:             db "INT 16h$"
int2f_name:             db "INT 2Fh$"
and_message:            db " and $"
hooked_since_message:   db " hooked by a program loaded after it (unload that first)", 13, 10, "$"
unloaded_message:       db "KVKEYS: unloaded", 13, 10, "$"
room_kept_message:      db "KVKEYS: the room stays $"
room_kept_end:          db " bytes, as loaded (KVKEYS /U, then load again to change it)", 13, 10, "$"
unreadable_message:     db "KVKEYS: cannot read $"
keys_kept_message:      db ": the keys stay as they were", 13, 10, "$"
no_keys_message:        db ": no keys bound", 13, 10, "$"
resident_message:       db "KVKEYS resident ($"
resident_end_message:   db " bytes): $"
key_message:            db " key bound, $"
keys_message:           db " keys bound, $"
of_message:             db " of $"
bytes_message:          db " bytes", 13, 10, "$"
line_message_start:     db "KVKEYS: line $"
colon_message:          db ": $"
unreadable_line_message: db "a sequence it cannot read, nothing bound by it", 13, 10, "$"
no_room_message:        db "no room for $"
no_room_end:            db ", left unbound (/R gives more room)", 13, 10, "$"
alt_message:            db "Alt+$"
extended_message:       db "key 0;$"
character_message:      db "key $"

section .bss
line:           resb LINE_BYTES
flat:           resb FLAT_BYTES
file_buffer:    resb FILE_BUFFER
scratch:        resb MAX_ROOM
