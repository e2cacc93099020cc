"""The errors that cellsift raises."""


class FormatError(ValueError):
    """A workbook that cellsift cannot read: what is wrong, and an identifier.

    ``identifier`` is ``cellsift:encrypted``, ``cellsift:noSuchSheet``,
    ``cellsift:tooLarge`` or ``cellsift:damaged`` for a workbook that the
    reading refuses (``exact_call``: the plug-in's own), ``cellsift:truncated``
    for a workbook whose stream ends before the sheet read (or its globals)
    ends, or ``cellsift:notAWorkbook`` for bytes that are no .xls file at all;
    ``encrypted`` is true for a workbook refused because it is encrypted, and
    ``needs_password`` when a password would open it: neither the default
    password nor the one given (``password=``) does.
    """

    def __init__(self, message, identifier="", encrypted=False, needs_password=False):
        super().__init__(message)
        self.message = message
        self.identifier = identifier
        self.encrypted = encrypted
        self.needs_password = needs_password

    def __str__(self):
        return f"{self.message} ({self.identifier})" if self.identifier else self.message


class TruncatedWarning(UserWarning):
    """A workbook cut short, read as far as it goes (allow_truncated=True)."""
