; Nine bytes that show how labels are scoped. here is an ordinary label and opens the scope of the dot-local
; labels after it. mordor is local to a preprocessor context and comes out as ..@<context number>.mordor;
; a label of that form opens no scope of its own, so .there, written after it, still belongs to here and
; comes out as here.there. Both jumps are short and resolved here, which leaves nothing for the linker.

        global  everywhere
        global  tjosan

        section .text
here:
        je      .there
        %push   mordor
        jo      %$mordor
        hlt
%$mordor:
        nop
        %pop
.there:
        ret
everywhere:
        ret
tjosan:
        ret
