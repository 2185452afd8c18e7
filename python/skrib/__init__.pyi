from typing import Iterator, Literal, Optional, Sequence, Tuple, TypedDict, Union

from typing_extensions import Unpack

__version__: str
__all__: list[str]

Format = Literal["html", "xml", "commonmark", "man", "latex", "plaintext"]
Event = Literal["enter", "exit"]
Text = Union[str, bytes]
Alignment = Optional[Literal["left", "center", "right"]]

class Options(TypedDict, total=False):
    sourcepos: bool
    hard_breaks: bool
    no_breaks: bool
    smart: bool
    unsafe: bool
    validate_utf8: bool
    table: bool
    tasklist: bool
    autolink: bool
    tagfilter: bool
    gfm: bool
    front_matter: bool
    heading_ids: bool
    math: bool
    footnotes: bool

OPTIONS: Tuple[str, ...]
FORMATS: Tuple[str, ...]
NODE_TYPES: Tuple[str, ...]

def markdown_to_html(
    text: Text,
    *,
    sourcepos: bool = False,
    hard_breaks: bool = False,
    no_breaks: bool = False,
    smart: bool = False,
    unsafe: bool = False,
    validate_utf8: bool = False,
    table: bool = False,
    tasklist: bool = False,
    autolink: bool = False,
    tagfilter: bool = False,
    gfm: bool = False,
    front_matter: bool = False,
    heading_ids: bool = False,
    math: bool = False,
    footnotes: bool = False,
) -> str: ...
def render(
    text: Union[Text, Node], format: Format = "html", width: int = 0, **options: Unpack[Options]
) -> str: ...
def parse(text: Text, **options: Unpack[Options]) -> Document: ...

class Node:
    def __new__(cls, type: str, **properties: object) -> Node: ...
    @property
    def type(self) -> str: ...
    @property
    def is_block(self) -> bool: ...
    @property
    def is_inline(self) -> bool: ...
    @property
    def is_leaf(self) -> bool: ...
    @property
    def parent(self) -> Optional[Node]: ...
    @property
    def first_child(self) -> Optional[Node]: ...
    @property
    def last_child(self) -> Optional[Node]: ...
    @property
    def next(self) -> Optional[Node]: ...
    @property
    def previous(self) -> Optional[Node]: ...
    @property
    def children(self) -> Tuple[Node, ...]: ...
    literal: Optional[str]
    url: Optional[str]
    title: Optional[str]
    fence_info: Optional[str]
    on_enter: Optional[str]
    on_exit: Optional[str]
    level: Optional[int]
    heading_id: Optional[str]
    math_display: Optional[bool]
    footnote_label: Optional[str]
    footnote_number: Optional[int]
    list_type: Optional[Literal["bullet", "ordered"]]
    list_delim: Optional[Literal["period", "paren"]]
    list_start: Optional[int]
    list_tight: Optional[bool]
    table_columns: Optional[int]
    @property
    def table_alignments(self) -> Optional[Tuple[Alignment, ...]]: ...
    @table_alignments.setter
    def table_alignments(self, value: Sequence[Alignment]) -> None: ...
    table_row_header: Optional[bool]
    task_state: Optional[Literal["unchecked", "checked"]]
    @property
    def start_line(self) -> int: ...
    @property
    def start_column(self) -> int: ...
    @property
    def end_line(self) -> int: ...
    @property
    def end_column(self) -> int: ...
    @property
    def sourcepos(self) -> Tuple[Tuple[int, int], Tuple[int, int]]: ...
    def append_child(self, child: Node) -> None: ...
    def prepend_child(self, child: Node) -> None: ...
    def insert_before(self, sibling: Node) -> None: ...
    def insert_after(self, sibling: Node) -> None: ...
    def replace(self, new: Node) -> None: ...
    def unlink(self) -> None: ...
    def walk(self) -> Iterator[Tuple[Event, Node]]: ...
    def render(self, format: Format = "html", width: int = 0, **options: Unpack[Options]) -> str: ...

class Document(Node):
    def __new__(cls) -> Document: ...
