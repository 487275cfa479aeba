"""A document of megabytes in one line (a sequence, a generated text) in the
memo: loaded, searched, copied from, typed into and replaced, each within
the usual waits, and a binary file's text whole over the accessibility bus."""

import lexidrift_display as ld

SEARCH = "lazydog"
LENGTH = 2 * 1024 * 1024


def one_line(length: int) -> str:
    """A sequence as a bioinformatician loads it: one line of bases without a
    space, the search string once in it."""
    bases = "ACGTTGCAAGCT" * (length // 12 + 1)
    return bases[:length // 3] + SEARCH + bases[length // 3:length - len(SEARCH)]


def test_a_long_line_is_searched_copied_typed_into_and_replaced(app, tmp_path, shots):
    document = one_line(LENGTH)
    large = tmp_path / "sequence"
    large.write_text(document)
    app.load_file(large)
    memo = app.memo()
    count = lambda: ld.Atspi.Text.get_character_count(memo)  # noqa: E731
    ld.wait_until(lambda: count() == LENGTH, "the long line in the memo", ld.LONG_DEADLINE)

    # The best match is selected at its document position, and Ctrl+C copies it.
    app.set_search(SEARCH)
    ld.key("Return")
    app.wait_idle(ld.LONG_DEADLINE)
    at = document.index(SEARCH)
    ld.wait_until(lambda: ld.selection_of(memo) == (at, at + len(SEARCH)), "the match selected")
    app.wait_keyboard_in(memo, what="the memo")
    ld.screenshot(shots / f"long-line-match-{ld.window_manager()}.png")
    ld.key("ctrl+c")
    ld.wait_until(lambda: ld.clipboard_text() == SEARCH, "the match on the clipboard")

    # Typing over the selection and at the end: one position per character.
    ld.type_text("cat")
    ld.wait_until(lambda: ld.Atspi.Text.get_text(memo, at - 1, at + 3) == document[at - 1] + "cat",
                  "the typed word over the match")
    ld.key("ctrl+End")
    ld.type_text("xyz")
    length = LENGTH - len(SEARCH) + 3 + 3
    ld.wait_until(lambda: count() == length, "the typed keys in the memo")
    assert ld.Atspi.Text.get_text(memo, length - 3, length) == "xyz"
    assert ld.Atspi.Text.get_caret_offset(memo) == length

    # Replaced by pasting a small text over all of it, then by loading it again
    # and by loading a small file.
    ld.set_clipboard("a few words\r\nin two lines")
    ld.key("ctrl+a")
    ld.key("ctrl+v")
    ld.wait_until(lambda: ld.text_of(memo) == "a few words\nin two lines", "the pasted text in the memo")
    app.load_file(large)
    ld.wait_until(lambda: count() == LENGTH, "the long line loaded again", ld.LONG_DEADLINE)
    small = tmp_path / "small"
    small.write_text("plain words")
    app.load_file(small)
    ld.wait_until(lambda: ld.text_of(memo) == "plain words", "the small file in the memo")


def test_a_binary_files_text_reaches_the_bus_whole(app, tmp_path):
    # A screen reader reads the memo's text over the bus, whose strings end
    # at a NUL byte: each NUL stands as the symbol for it, one position.
    data = bytes(range(1, 32)).replace(b"\r", b"") + b"ab\x00cd\x00" + bytes(range(128, 256)) + b"end"
    path = tmp_path / "binary.bin"
    path.write_bytes(data)
    app.load_file(path)
    memo = app.memo()
    ld.wait_until(lambda: ld.Atspi.Text.get_character_count(memo) == len(data), "the binary file in the memo")
    text = ld.text_of(memo)
    assert len(text) == len(data)
    assert text.endswith("end")
    assert text[text.index("ab"):text.index("ab") + 6] == "ab\u2400cd\u2400"
