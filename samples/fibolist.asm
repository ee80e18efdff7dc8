; main prints the Fibonacci numbers F(0) to F(89), one per line, right-aligned in twenty columns, through
; the C library's printf. The format text is kept inside .text and its address is loaded as a 64-bit
; immediate, so the object only links into an executable that is not position-independent.

        global  main
        extern  printf

        section .text
main:
        push    rbx                     ; rbx is callee-saved; the push also leaves the stack 16-byte aligned
        mov     ecx, 90                 ; numbers left to print
        xor     rax, rax                ; current number, F(0)
        xor     rbx, rbx
        inc     rbx                     ; next number, F(1)
print:
        push    rax                     ; printf may change both the number and the counter
        push    rcx
        mov     rdi, format
        mov     rsi, rax
        xor     rax, rax                ; a variadic call is told that no vector registers hold arguments
        call    printf
        pop     rcx
        pop     rax
        mov     rdx, rax
        mov     rax, rbx                ; the next number becomes the current one
        add     rbx, rdx                ; and the one after it is the sum of both
        dec     ecx
        jnz     print
        pop     rbx
        ret                             ; rax still holds F(90): no return value of its own is set
format:
        db      "%20ld", 10, 0
