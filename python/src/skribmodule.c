/* skrib._skrib: Markdown conversion and the document tree for Python, over
 * skrib's C interface.
 *
 * Ownership. Every tree the module holds, a parsed document or a node made
 * or unlinked on its own, belongs to one Tree object, which frees it with
 * its root. A node has at most one Python wrapper at a time (kept in the
 * node's user data), and the wrapper holds a reference to the Tree of the
 * node, so a node never outlives its memory. Edits that move a subtree from
 * one tree into another move the wrappers inside it to the new Tree, and an
 * unlinked subtree gets a Tree of its own.
 *
 * Threads. Converting text, parsing, and rendering a tree as HTML, XML, a
 * man page or plain text run without the GIL. While a tree is being rendered that way, the
 * edits of other threads wait for it to finish. The CommonMark and LaTeX
 * renderers may merge neighbouring text nodes under a link, so they keep the
 * GIL, and first release the wrappers of the text nodes they may free. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <limits.h>
#include <skrib.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

/* ---- option keywords and output formats ------------------------------- */

typedef struct {
  /* The keyword as Python callers spell it. add_strings interns it into option_names at the same
     index, so a position found there also selects the entry here. */
  const char *name;
  /* A mask that may cover more than one extension: gfm's includes the one for table, which is why
     a later table=False can take tables out again. parse_arguments sets or clears the mask as a
     whole. */
  int bit;
} option_spec;

/* Every option keyword the module accepts. Nothing else names them: the
 * argument parser, skrib.OPTIONS and the error text all read this table.
 * Keywords apply in the order given, so that gfm=True, table=False leaves
 * tables out. */
static const option_spec option_table[] = {
    {"sourcepos", SKRIB_OPT_SOURCEPOS},
    {"hard_breaks", SKRIB_OPT_HARD_BREAKS},
    {"no_breaks", SKRIB_OPT_NO_BREAKS},
    {"smart", SKRIB_OPT_SMART_PUNCT},
    {"unsafe", SKRIB_OPT_RAW_HTML},
    {"validate_utf8", SKRIB_OPT_CHECK_UTF8},
    {"table", SKRIB_OPT_TABLE},
    {"tasklist", SKRIB_OPT_TASKLIST},
    {"autolink", SKRIB_OPT_AUTOLINK},
    {"tagfilter", SKRIB_OPT_TAGFILTER},
    {"gfm", SKRIB_OPT_GFM},
    {"front_matter", SKRIB_OPT_FRONT_MATTER},
    {"heading_ids", SKRIB_OPT_HEADING_IDS},
    {"math", SKRIB_OPT_MATH},
    {"footnotes", SKRIB_OPT_FOOTNOTES},
};
/* Cast to int so that loops with an int index compare like with like. The value also sizes
   option_names, so a new table entry needs no other change. */
#define OPTION_COUNT ((int)(sizeof option_table / sizeof option_table[0]))

/* The signature the library's width-taking renderers already have. HTML and XML take no width, so
   the two adapters below drop it, and format_table can call every renderer the same way. */
typedef char *(*render_fn)(skrib_node *root, int options, int width);

static char *render_html_node(skrib_node *root, int options, int width) {
  (void)width;
  return skrib_render_html(root, options);
}

static char *render_xml_node(skrib_node *root, int options, int width) {
  (void)width;
  return skrib_render_xml(root, options);
}

/* One output format. Its index in format_table is the format number that get_format hands out and
   that convert_text and render_tree look up. */
typedef struct {
  /* The name callers pass as format=, compared by get_format through the interned copy in
     format_names. */
  const char *name;
  /* Returns a string that rendered_to_str later gives back to the default allocator, so a renderer
     added here must allocate its result there. */
  render_fn render;
  /* The renderer may merge neighbouring text nodes (freeing all but the
   * first) while it writes a link. */
  int merges_text;
} format_spec;

/* The order matters in one place: FORMAT_HTML is the index of the "html" entry, both as the
   default format and as the test for the one-call conversion. The flag in the last column decides
   whether render_tree may let go of the GIL. */
static const format_spec format_table[] = {
    {"html", render_html_node, 0},
    {"xml", render_xml_node, 0},
    {"commonmark", skrib_render_commonmark, 1},
    {"man", skrib_render_man, 0},
    {"latex", skrib_render_latex, 1},
    {"plaintext", skrib_render_plaintext, 0},
};
/* Sizes format_names and bounds the search in get_format. */
#define FORMAT_COUNT ((int)(sizeof format_table / sizeof format_table[0]))
/* Must stay the index of "html" in format_table. get_format starts from it when no format is
   given, and convert_text compares with it. */
#define FORMAT_HTML 0

/* Interned copies of the table's names, filled once by add_strings while the module is imported
   and kept from then on. Being interned, they are usually the very objects a caller's keywords
   are, so same_name mostly settles on the pointer. */
static PyObject *option_names[OPTION_COUNT];
static PyObject *format_names[FORMAT_COUNT];
/* Made by name_tuple along with skrib.OPTIONS, so the error text and the public tuple agree. */
static PyObject *option_list; /* "sourcepos, hard_breaks, ..." for errors */
static PyObject *format_list;
/* Shared strings for parameter names, walk events and property values. The getters return them
   with a new reference instead of building a str each time, and the setters compare against them. */
static PyObject *str_text, *str_format, *str_width, *str_enter, *str_exit;
static PyObject *str_bullet, *str_ordered, *str_period, *str_paren;
static PyObject *str_left, *str_center, *str_right, *str_unchecked, *str_checked;

/* The highest node type number the module knows. add_strings, node_new and get_type run over 1 to
   this value, so a type added to the library after it needs this moved, or node_new will not find
   its name. */
#define NODE_TYPE_LAST SKRIB_NODE_FOOTNOTE_REFERENCE
static PyObject *node_type_names[NODE_TYPE_LAST + 1]; /* [0] unused */

/* ---- arguments ---------------------------------------------------------- */

static int same_name(PyObject *key, PyObject *name) {
  /* Equal pointers settle the usual case of interned names; the comparison catches equal strings
     that are separate objects. Both arguments must be str, since PyUnicode_Compare accepts nothing
     else, so callers check a value of unknown type first. */
  return key == name || PyUnicode_Compare(key, name) == 0;
}

/* Sorts positional and keyword arguments into the named parameters of a
 * function (values[i] stays NULL for a parameter not given) and the option
 * keywords into a bit mask. */
static int parse_arguments(const char *func, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames, PyObject *const *names, int nnames, PyObject **values,
                           int *options) {
  /* Options have no positional form: nnames counts the named parameters alone, so an extra
     positional argument is an error and is never read as an option. */
  if (nargs > nnames) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %d positional argument%s (%zd given)", func,
                 nnames, nnames == 1 ? "" : "s", nargs);
    return -1;
  }
  /* The values are borrowed from the caller's argument array, so no path out of here has a
     reference to drop. */
  for (int i = 0; i < nnames; i++)
    values[i] = i < nargs ? args[i] : NULL;
  *options = 0;
  /* With the fastcall convention the keyword values follow the positional ones in args, and
     kwnames holds their names, or is NULL when there are none. For render(doc, "xml", smart=True)
     nargs is 2 and the value of kwnames[0] is args[2]. */
  Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; k++) {
    PyObject *key = PyTuple_GET_ITEM(kwnames, k);
    PyObject *value = args[nargs + k];
    int slot = -1;
    /* Named parameters are tried before options, so a parameter would hide an option of the same
       name. */
    for (int i = 0; i < nnames && slot < 0; i++)
      if (same_name(key, names[i]))
        slot = i;
    if (slot >= 0) {
      /* The slot may have been filled by a positional argument, as in render(t, "xml",
         format="man"), where slot 1 is already taken. */
      if (values[slot]) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", func, key);
        return -1;
      }
      values[slot] = value;
      continue;
    }
    int option = -1;
    for (int i = 0; i < OPTION_COUNT && option < 0; i++)
      if (same_name(key, option_names[i]))
        option = i;
    if (option < 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U' (options: %U)",
                   func, key, option_list);
      return -1;
    }
    /* Only a real bool is taken, so smart=1 or smart="no" raises instead of being read by its
       truth value. */
    if (!PyBool_Check(value)) {
      PyErr_Format(PyExc_TypeError, "%s() option '%U' must be a bool, not %.100s", func, key,
                   Py_TYPE(value)->tp_name);
      return -1;
    }
    /* True and False are single objects, so after the type check a pointer comparison is enough. A
       False clears bits that an earlier keyword set, which is what makes the order of keywords
       count. */
    if (value == Py_True)
      *options |= option_table[option].bit;
    else
      *options &= ~option_table[option].bit;
  }
  return 0;
}

static int require(const char *func, PyObject *value, const char *name) {
  /* parse_arguments leaves a missing parameter as NULL without complaint, since some are optional.
     The functions that need one ask here afterwards. */
  if (value)
    return 0;
  PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", func, name);
  return -1;
}

static int get_format(const char *func, PyObject *value, int *format) {
  *format = FORMAT_HTML;
  /* Not given: the default stored above stands. Passing None is different, since it reaches the
     type check and raises TypeError. */
  if (!value)
    return 0;
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s() argument 'format' must be str, not %.100s", func,
                 Py_TYPE(value)->tp_name);
    return -1;
  }
  /* The result is the table index, not the name, so later steps need no further lookup. */
  for (int i = 0; i < FORMAT_COUNT; i++)
    if (same_name(value, format_names[i])) {
      *format = i;
      return 0;
    }
  PyErr_Format(PyExc_ValueError, "%s(): unknown format %R (formats: %U)", func, value, format_list);
  return -1;
}

static int get_width(const char *func, PyObject *value, int *width) {
  *width = 0;
  /* Not given means 0, which the docstrings describe as no wrapping. */
  if (!value)
    return 0;
  /* bool is a subclass of int in Python, so it has to be turned away separately, or width=True
     would mean one column. */
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s() argument 'width' must be int, not %.100s", func,
                 Py_TYPE(value)->tp_name);
    return -1;
  }
  /* -1 is both a possible value and the error return, so the pending exception decides. A number
     too large for a long leaves here with Python's OverflowError; one that fits a long but not the
     range from 0 to INT_MAX gets the ValueError below. */
  long w = PyLong_AsLong(value);
  if (w == -1 && PyErr_Occurred())
    return -1;
  if (w < 0 || w > INT_MAX) {
    PyErr_Format(PyExc_ValueError, "%s() argument 'width' must be from 0 to %d, not %ld", func,
                 INT_MAX, w);
    return -1;
  }
  *width = (int)w;
  return 0;
}

/* ---- text in, text out -------------------------------------------------
 *
 * Encoding a str to UTF-8 and decoding the result cost about as much as
 * the conversion itself, so both run without the GIL too: the input str is
 * immutable and kept alive by the caller, and the result is written into a
 * str no other thread can see yet. */

typedef struct {
  /* Borrowed: the caller's argument keeps the object alive while data or ucs points into it
     without the GIL. */
  PyObject *source;
  /* Points into the source object, into encoded or into copy, depending on the path taken. It must
     not be used after text_input_release, which frees the latter two. */
  const char *data; /* the UTF-8 to convert, once prepared */
  Py_ssize_t size;
  /* Doubles as the switch between the two kinds of input: nonzero means data is still unset and
     text_input_prepare must encode first. */
  int kind;        /* of a non-ASCII str still to be encoded, else 0 */
  const void *ucs; /* its code points */
  Py_ssize_t length;
  char *encoded;  /* our UTF-8 copy of it (raw allocator), or NULL */
  PyObject *copy; /* Python's UTF-8 copy, in the one case ours was refused */
  int unchecked;  /* bytes, not yet known to be UTF-8 */
  int failure;    /* after preparing: 1 not UTF-8 (or a lone surrogate), 2 no memory */
} text_input;

static int text_input_get(const char *func, PyObject *obj, text_input *in) {
  /* Zeroing matters for the end of the path: text_input_release frees encoded and copy whatever
     happened in between, and both must be NULL if they were never made. */
  memset(in, 0, sizeof *in);
  in->source = obj;
  if (PyUnicode_Check(obj)) {
#if PY_VERSION_HEX < 0x030C0000
    /* Older Python versions can hold a str whose compact form is not built yet. It has to be built
       here, with the GIL, before the kind and the data pointer are read. */
    if (PyUnicode_READY(obj) < 0)
      return -1;
#endif
    /* The storage of an ASCII str already is UTF-8, so it is read in place with no copy and no
       check. */
    if (PyUnicode_IS_ASCII(obj)) {
      in->data = (const char *)PyUnicode_DATA(obj);
      in->size = PyUnicode_GET_LENGTH(obj);
    } else {
      /* Only the pointer, kind and length are noted here. The encoding waits for
         text_input_prepare, which runs without the GIL and so may touch no Python object through
         the API. */
      in->kind = PyUnicode_KIND(obj);
      in->ucs = PyUnicode_DATA(obj);
      in->length = PyUnicode_GET_LENGTH(obj);
    }
    return 0;
  }
  if (PyBytes_Check(obj)) {
    /* Bytes are immutable, so reading them in place without the GIL is sound. Whether they are
       UTF-8 is left for text_input_prepare to find out. */
    in->data = PyBytes_AS_STRING(obj);
    in->size = PyBytes_GET_SIZE(obj);
    in->unchecked = 1;
    return 0;
  }
  PyErr_Format(PyExc_TypeError, "%s() argument 'text' must be str or bytes, not %.100s", func,
               Py_TYPE(obj)->tp_name);
  return -1;
}

/* The code points of one str kind as UTF-8 from out on; returns the end,
 * or NULL at a lone surrogate, which UTF-8 cannot hold. */
#define DEFINE_ENCODE(name, type)                                                                  \
  static char *name(const type *src, Py_ssize_t length, char *out) {                               \
    for (Py_ssize_t i = 0; i < length; i++) {                                                      \
      Py_UCS4 c = src[i];                                                                          \
      if (c < 0x80) {                                                                              \
        *out++ = (char)c;                                                                          \
      } else if (c < 0x800) {                                                                      \
        *out++ = (char)(0xC0 | (c >> 6));                                                          \
        *out++ = (char)(0x80 | (c & 0x3F));                                                        \
      } else if (c < 0x10000) {                                                                    \
        if (c >= 0xD800 && c <= 0xDFFF)                                                            \
          return NULL;                                                                             \
        *out++ = (char)(0xE0 | (c >> 12));                                                         \
        *out++ = (char)(0x80 | ((c >> 6) & 0x3F));                                                 \
        *out++ = (char)(0x80 | (c & 0x3F));                                                        \
      } else {                                                                                     \
        *out++ = (char)(0xF0 | (c >> 18));                                                         \
        *out++ = (char)(0x80 | ((c >> 12) & 0x3F));                                                \
        *out++ = (char)(0x80 | ((c >> 6) & 0x3F));                                                 \
        *out++ = (char)(0x80 | (c & 0x3F));                                                        \
      }                                                                                            \
    }                                                                                              \
    return out;                                                                                    \
  }

/* One encoder per storage width of a str. U+20AC comes out as E2 82 AC and U+1F600 as F0 9F 98 80.
   Surrogates are refused one by one, so a high and a low one side by side are refused as well. The
   caller must provide room for the worst case, as the encoders check no bound. */
DEFINE_ENCODE(encode_ucs1, Py_UCS1)
DEFINE_ENCODE(encode_ucs2, Py_UCS2)
DEFINE_ENCODE(encode_ucs4, Py_UCS4)

/* Scans UTF-8 as Python's strict decoder reads it (no overlong forms, no
 * surrogates, nothing past U+10FFFF): returns the offset of the first byte
 * that is not part of a well-formed sequence, or -1, and counts the code
 * points and finds the narrowest str kind that holds them. */
static Py_ssize_t scan_utf8(const unsigned char *s, Py_ssize_t n, Py_ssize_t *count,
                            Py_UCS4 *widest) {
  /* For the bytes 61 C3 A9 E2 82 AC the loop takes steps of 1, 2 and 3 bytes, ending with 3 code
     points, a widest value of 0xFFFF and a return of -1. count and widest are written only on that
     successful way out. */
  Py_ssize_t i = 0, points = 0;
  /* Holds the upper limit of a str kind, not the largest code point seen: 0x7F, 0xFF, 0xFFFF or
     0x10FFFF. PyUnicode_New picks the storage from it, and fill_str chooses its decoder by the
     same limits. */
  Py_UCS4 max = 0x7F;
  while (i < n) {
    /* Eight bytes at a time while none has its top bit set, which is the test for ASCII. memcpy
       reads the word without asking for alignment. A word with any other byte in it falls through
       to the single step below, and the shortcut is tried again after that. */
    if (n - i >= 8) {
      uint64_t word;
      memcpy(&word, s + i, 8);
      if (!(word & UINT64_C(0x8080808080808080))) {
        i += 8;
        points += 8;
        continue;
      }
    }
    unsigned char c = s[i];
    if (c < 0x80) {
      i++;
      points++;
      continue;
    }
    int length;
    /* Restricting the second byte is enough to exclude overlong forms, surrogates and values past
       the end. Later bytes need only be continuation bytes. */
    unsigned char low = 0x80, high = 0xBF; /* range of the second byte */
    /* C0 and C1 are left out because they could only begin overlong forms of ASCII. C2 and C3 lead
       to U+0080 through U+00FF, which fit one byte per character; from C4 on the code points start
       at U+0100 and need two. */
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      if (max < (c <= 0xC3 ? 0xFF : 0xFFFF))
        max = c <= 0xC3 ? 0xFF : 0xFFFF;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      /* After E0 a second byte below A0 would spell a value under U+0800, which has a shorter
         form. After ED one above 9F would give U+D800 to U+DFFF, the surrogates. */
      if (c == 0xE0)
        low = 0xA0;
      else if (c == 0xED)
        high = 0x9F;
      if (max < 0xFFFF)
        max = 0xFFFF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      /* After F0 a second byte below 90 would spell a value under U+10000, and after F4 one above
         8F would go past U+10FFFF. */
      if (c == 0xF0)
        low = 0x90;
      else if (c == 0xF4)
        high = 0x8F;
      max = 0x10FFFF;
    } else
      return i;
    /* The length test comes first so that a sequence cut off at the end of the input is reported
       before its missing bytes are read. The offset returned is that of the lead byte. */
    if (n - i < length || s[i + 1] < low || s[i + 1] > high)
      return i;
    /* The second byte has been checked against its range above, so the loop starts with the third. */
    for (int k = 2; k < length; k++)
      if ((s[i + k] & 0xC0) != 0x80)
        return i;
    i += length;
    points++;
  }
  *count = points;
  *widest = max;
  return -1;
}

/* Called without the GIL: encodes a str, or checks bytes. */
static void text_input_prepare(text_input *in, int options) {
  if (in->kind) {
    /* Indexed by the str kind, whose values are 1, 2 and 4; the zeros fill the unused places.
       One-byte units reach U+00FF and need at most 2 bytes, two-byte units at most 3, four-byte
       units at most 4. */
    static const int worst[] = {0, 2, 3, 0, 4}; /* UTF-8 bytes per code unit */
    /* The length is tested against the largest factor before multiplying, so the size cannot
       overflow. The raw allocator is used because the other Python allocators require the GIL. A
       failure is only recorded, since raising requires the GIL too. */
    if (in->length > (PY_SSIZE_T_MAX - 1) / 4 ||
        !(in->encoded = PyMem_RawMalloc((size_t)(in->length * worst[in->kind] + 1)))) {
      in->failure = 2;
      return;
    }
    char *end = in->kind == PyUnicode_1BYTE_KIND   ? encode_ucs1(in->ucs, in->length, in->encoded)
                : in->kind == PyUnicode_2BYTE_KIND ? encode_ucs2(in->ucs, in->length, in->encoded)
                                                   : encode_ucs4(in->ucs, in->length, in->encoded);
    /* A lone surrogate. The partly filled buffer stays in encoded, where text_input_release frees
       it. */
    if (!end) {
      in->failure = 1;
      return;
    }
    /* The buffer is not NUL-terminated, so the size has to travel with it. */
    in->data = in->encoded;
    in->size = end - in->encoded;
  } else if (in->unchecked && !(options & SKRIB_OPT_CHECK_UTF8)) {
    /* Reached only for bytes with validate_utf8 off. With that option on, the library is left to
       replace the bad sequences, and a check here would refuse input the caller asked to have
       repaired. */
    Py_ssize_t count;
    Py_UCS4 widest;
    if (scan_utf8((const unsigned char *)in->data, in->size, &count, &widest) >= 0)
      in->failure = 1;
  }
}

/* With the GIL, after a failed preparation: raises Python's own error for
 * the input and returns -1. Should Python read the input as valid after
 * all, its reading is used and 0 returned. */
static int text_input_recover(text_input *in) {
  /* Nothing to retry when memory ran out; the exception could not be raised in text_input_prepare,
     which runs without the GIL. */
  if (in->failure == 2) {
    PyErr_NoMemory();
    return -1;
  }
  /* Python's encoder meets the same surrogate and raises UnicodeEncodeError with its position, so
     no message has to be composed here. If it succeeds, its bytes object becomes the input and is
     released with the rest. */
  if (in->kind) {
    if (!(in->copy = PyUnicode_AsUTF8String(in->source)))
      return -1;
    in->data = PyBytes_AS_STRING(in->copy);
    in->size = PyBytes_GET_SIZE(in->copy);
  } else {
    /* Decoded only for the UnicodeDecodeError it raises. Should it succeed, the str is dropped, as
       data already points at the bytes to convert. */
    PyObject *probe = PyUnicode_DecodeUTF8(in->data, in->size, "strict");
    if (!probe)
      return -1;
    Py_DECREF(probe);
  }
  /* Cleared so that the caller's second attempt treats the input as prepared. */
  in->failure = 0;
  return 0;
}

static void text_input_release(text_input *in) {
  /* Both are NULL unless a step made them, and both calls accept NULL, so this fits after success,
     after failure and after recovery alike. It needs the GIL because of the reference count. */
  PyMem_RawFree(in->encoded);
  Py_XDECREF(in->copy);
}

/* A rendered string (from the default allocator) on its way to a str. */
typedef struct {
  /* Owned by this record until rendered_to_str frees it; NULL when the renderer returned nothing. */
  char *text;
  /* size counts UTF-8 bytes and count code points. The new str is made with count and filled by
     reading size bytes: for "é" they are 2 and 1. */
  Py_ssize_t size, count;
  Py_UCS4 widest;
  /* Set when scan_utf8 accepted the whole text. Only then do count and widest hold anything, and
     only then may the decoders run, as they check nothing themselves. */
  int valid;
} rendered;

/* Without the GIL, if need be. */
static void rendered_measure(rendered *r, char *text) {
  /* Callers start from a zeroed record, so a NULL text leaves the other fields at 0;
     rendered_to_str looks at text before any of them. */
  r->text = text;
  if (!text)
    return;
  r->size = (Py_ssize_t)strlen(text);
  r->valid = scan_utf8((const unsigned char *)text, r->size, &r->count, &r->widest) < 0;
}

/* Decodes UTF-8 known to be well formed into code units of one kind. */
#define DEFINE_DECODE(name, type)                                                                  \
  static void name(type *out, const unsigned char *s, Py_ssize_t n) {                              \
    Py_ssize_t i = 0;                                                                              \
    while (i < n) {                                                                                \
      unsigned c = s[i];                                                                           \
      if (c < 0x80) {                                                                              \
        if (n - i >= 8) {                                                                          \
          uint64_t word;                                                                           \
          memcpy(&word, s + i, 8);                                                                 \
          if (!(word & UINT64_C(0x8080808080808080))) {                                            \
            for (int k = 0; k < 8; k++)                                                            \
              out[k] = s[i + k];                                                                   \
            out += 8;                                                                              \
            i += 8;                                                                                \
            continue;                                                                              \
          }                                                                                        \
        }                                                                                          \
        *out++ = (type)c;                                                                          \
        i++;                                                                                       \
      } else if (c < 0xE0) {                                                                       \
        *out++ = (type)(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));                                    \
        i += 2;                                                                                    \
      } else if (c < 0xF0) {                                                                       \
        *out++ = (type)(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));        \
        i += 3;                                                                                    \
      } else {                                                                                     \
        *out++ = (type)(((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) |                           \
                        ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F));                             \
        i += 4;                                                                                    \
      }                                                                                            \
    }                                                                                              \
  }

/* The input must have passed scan_utf8: the decoders read continuation bytes without looking at
   the bounds. C3 A9 gives (3 << 6) | 0x29 = 0xE9. The cast to the unit type loses nothing because
   the decoder is chosen by the widest limit, so decode_ucs1 meets no code point above U+00FF. */
DEFINE_DECODE(decode_ucs1, Py_UCS1)
DEFINE_DECODE(decode_ucs2, Py_UCS2)
DEFINE_DECODE(decode_ucs4, Py_UCS4)

static void fill_str(PyObject *str, const rendered *r) {
  /* The branches must match the storage PyUnicode_New chose for the same widest value, since data
     is written as an array of that unit. In the ASCII case bytes and code points are equally many,
     so size bytes fill the str exactly. */
  void *data = PyUnicode_DATA(str);
  const unsigned char *s = (const unsigned char *)r->text;
  if (r->widest <= 0x7F)
    memcpy(data, s, (size_t)r->size);
  else if (r->widest <= 0xFF)
    decode_ucs1(data, s, r->size);
  else if (r->widest <= 0xFFFF)
    decode_ucs2(data, s, r->size);
  else
    decode_ucs4(data, s, r->size);
}

/* With the GIL: the str, and the rendered string freed. */
static PyObject *rendered_to_str(rendered *r) {
  /* The renderers' results for text and for trees made here come from the default allocator, so
     they go back through its free function and not through Python's. */
  skrib_mem_allocator *mem = skrib_get_default_mem_allocator();
  if (!r->text) {
    PyErr_SetString(PyExc_MemoryError, "skrib rendered nothing");
    return NULL;
  }
  PyObject *str;
  if (!r->valid) /* raises; a renderer is not meant to write bad UTF-8 */
    str = PyUnicode_DecodeUTF8(r->text, r->size, "strict");
  else if ((str = PyUnicode_New(r->count, r->widest))) {
    /* Letting go of the GIL has a cost of its own, so only results of 65536 bytes or more are
       decoded without it. text is set to NULL once it has been freed, so that the free shared by
       all paths below does not release the same block again. */
    if (r->size >= 65536) {
      Py_BEGIN_ALLOW_THREADS;
      fill_str(str, r);
      mem->free(r->text);
      r->text = NULL;
      Py_END_ALLOW_THREADS;
    } else
      fill_str(str, r);
  }
  /* Also reached when the decoding raised or PyUnicode_New failed; str is then NULL and the
     exception is passed on with the text freed all the same. */
  mem->free(r->text);
  return str;
}

static char *convert_text(const text_input *in, int format, int width, int options) {
  /* HTML takes the library's one-call conversion. The other formats need a tree, which lives only
     inside this function and has no wrappers, so even the renderers that merge text nodes may work
     on it without the GIL. */
  if (format == FORMAT_HTML)
    return skrib_markdown_to_html(in->data, (size_t)in->size, options);
  skrib_node *doc = skrib_parse_document(in->data, (size_t)in->size, options);
  char *out = format_table[format].render(doc, options, width);
  skrib_node_free(doc);
  return out;
}

static PyObject *convert(const char *func, PyObject *text, int format, int width, int options) {
  /* The order is fixed: look at the object with the GIL, prepare and convert without it, then
     raise or build the str with it again. in and r are plain C records on this thread's stack, so
     nothing is shared in between. */
  text_input in;
  if (text_input_get(func, text, &in) < 0)
    return NULL;
  rendered r = {0};
  Py_BEGIN_ALLOW_THREADS;
  text_input_prepare(&in, options);
  if (!in.failure)
    rendered_measure(&r, convert_text(&in, format, width, options));
  Py_END_ALLOW_THREADS;
  /* An exception can be raised only now. Usually text_input_recover raises one; if Python accepts
     the input after all, the conversion is run once more, this time holding the GIL. */
  if (in.failure) {
    if (text_input_recover(&in) < 0) {
      text_input_release(&in);
      return NULL;
    }
    rendered_measure(&r, convert_text(&in, format, width, options));
  }
  /* The input may go before the str is built, as r.text is a separate string. */
  text_input_release(&in);
  return rendered_to_str(&r);
}

/* ---- trees and node wrappers ------------------------------------------- */

typedef struct NodeObject NodeObject;

/* Owns one C tree. References run from wrappers to their Tree and not back, so they form no cycle
   and reference counting alone frees everything. When the last wrapper goes, the Tree goes, and
   the nodes with it. */
typedef struct {
  PyObject_HEAD;
  skrib_node *root; /* freed with the Tree; NULL once linked into another tree */
  /* Head of a doubly linked list of the living wrappers in this tree. The pointers hold no
     references; a wrapper takes itself out in node_dealloc. */
  NodeObject *wrappers;
  /* Length of that list. move_wrappers uses it to choose the cheaper way of finding the wrappers
     of a subtree. */
  Py_ssize_t wrapper_count;
  /* Changed and read only with the GIL held, so it needs no atomic type. Several threads may
     render the same tree at once, hence a count and not a flag. */
  int renders; /* renders running without the GIL; edits wait for 0 */
} TreeObject;

/* The Python object for one C node, used for both Node and Document. The node's user data points
   back at it without a reference, so wrap finds it again and node_dealloc has to clear that
   pointer. */
struct NodeObject {
  PyObject_HEAD;
  skrib_node *node; /* NULL once released (see release_merged_text) */
  /* A strong reference, and the one thing that keeps node's memory valid. It is NULL exactly while
     the wrapper is in no tree's list, as after a release. */
  TreeObject *tree;
  NodeObject *prev_wrapper, *next_wrapper;
};

/* State of one walk() iterator. It stores just the coming event, not a stack, because the way on
   can be read from the tree itself. */
typedef struct {
  PyObject_HEAD;
  /* Where the walk began and where it must stop. The reference also keeps its wrapper, and so a
     Tree, alive when the caller has dropped the node. */
  NodeObject *root;
  NodeObject *next; /* the node of the next event, NULL when done */
  /* SKRIB_EVENT_ENTER or SKRIB_EVENT_EXIT for next; without meaning once next is NULL. */
  int next_event;
} WalkerObject;

static PyTypeObject TreeType, NodeType, DocumentType, WalkerType;

static TreeObject *tree_new(skrib_node *root) {
  /* root may be NULL: edits make the Tree ahead of time and fill the root in once the edit has
     succeeded. If it is dropped before that, tree_dealloc has nothing to free. */
  TreeObject *tree = PyObject_New(TreeObject, &TreeType);
  if (!tree)
    return NULL;
  tree->root = root;
  tree->wrappers = NULL;
  tree->wrapper_count = 0;
  tree->renders = 0;
  return tree;
}

static void tree_dealloc(TreeObject *tree) {
  /* Each listed wrapper holds a reference to the Tree, so by now none is left that could still
     point into the nodes being freed. */
  if (tree->root)
    skrib_node_free(tree->root);
  PyObject_Free(tree);
}

static void tree_attach(TreeObject *tree, NodeObject *w) {
  /* The wrapper's own reference, given back by tree_detach. w must not be in a list at this point,
     since its links are overwritten. */
  Py_INCREF(tree);
  w->tree = tree;
  w->prev_wrapper = NULL;
  w->next_wrapper = tree->wrappers;
  if (tree->wrappers)
    tree->wrappers->prev_wrapper = w;
  tree->wrappers = w;
  tree->wrapper_count++;
}

/* May free the tree when w held its last reference. */
static void tree_detach(NodeObject *w) {
  /* Kept in a local because w->tree is cleared before the reference is dropped. */
  TreeObject *tree = w->tree;
  if (w->prev_wrapper)
    w->prev_wrapper->next_wrapper = w->next_wrapper;
  else
    tree->wrappers = w->next_wrapper;
  if (w->next_wrapper)
    w->next_wrapper->prev_wrapper = w->prev_wrapper;
  tree->wrapper_count--;
  w->tree = NULL;
  w->prev_wrapper = w->next_wrapper = NULL;
  /* Last on purpose: this may run tree_dealloc, after which neither the tree nor w's node may be
     touched. Callers that go on using the tree hold a reference of their own. */
  Py_DECREF(tree);
}

/* The one wrapper of node, made on first use; node belongs to tree. */
static PyObject *wrap(skrib_node *node, TreeObject *tree) {
  if (!node)
    Py_RETURN_NONE;
  /* The user data is what makes `node.parent is node.parent` hold while the first result is alive:
     a second request finds the same wrapper and only adds a reference. */
  NodeObject *w = (NodeObject *)skrib_node_get_user_data(node);
  if (w) {
    Py_INCREF(w);
    return (PyObject *)w;
  }
  /* A document root gets the Document type wherever it is met, so reaching it through parent gives
     the same kind of object as parse() does. */
  PyTypeObject *type = skrib_node_get_type(node) == SKRIB_NODE_DOCUMENT ? &DocumentType : &NodeType;
  w = PyObject_New(NodeObject, type);
  if (!w)
    return NULL;
  w->node = node;
  /* Attached before the user data is set; both steps cannot fail, so a wrapper is either fully
     linked or was not made. */
  tree_attach(tree, w);
  skrib_node_set_user_data(node, w);
  return (PyObject *)w;
}

/* A new Tree for a root that has none, and the root's wrapper. */
static PyObject *wrap_new_tree(skrib_node *root) {
  /* The Tree starts with one reference, held here. wrap adds the wrapper's, and the Py_DECREF
     below leaves that one alone. If wrap fails, the same Py_DECREF brings the count to 0 and the
     root is freed with the Tree. */
  TreeObject *tree = tree_new(root);
  if (!tree) {
    skrib_node_free(root);
    return NULL;
  }
  PyObject *w = wrap(root, tree);
  Py_DECREF(tree);
  return w;
}

static void node_dealloc(NodeObject *self) {
  /* A wrapper released by release_merged_text has no node and has already left its tree. For the
     others the user data is cleared first, because tree_detach may free the tree and the node with
     it. */
  if (self->node) {
    skrib_node_set_user_data(self->node, NULL);
    tree_detach(self);
  }
  PyObject_Free(self);
}

static int is_within(skrib_node *node, skrib_node *top) {
  /* Climbs to the root at worst, so the cost is the depth of the node and not the size of the
     subtree. A node counts as within itself. */
  for (; node; node = skrib_node_parent(node))
    if (node == top)
      return 1;
  return 0;
}

/* The node after node in a pre-order walk of top's subtree, or NULL. */
static skrib_node *preorder_next(skrib_node *node, skrib_node *top) {
  /* For top with children A and B, where A has one child C, the order is top, A, C, B. After C
     there is no sibling, so the loop climbs to A and takes its sibling B; after B it climbs to top
     and ends. */
  skrib_node *child = skrib_node_first_child(node);
  if (child)
    return child;
  /* The test comes before the sibling is read, so the walk does not run on into the siblings of
     top. */
  while (node != top) {
    skrib_node *next = skrib_node_next(node);
    if (next)
      return next;
    node = skrib_node_parent(node);
  }
  return NULL;
}

/* After the subtree at top has moved from one tree to another, its wrappers
 * follow. Few wrappers are checked one by one, many by walking the subtree. */
static void move_wrappers(TreeObject *from, TreeObject *to, skrib_node *top) {
  if (from == to)
    return;
  /* Moving the last wrapper drops from's last counted reference, yet the loops still read from
     afterwards; this extra one holds it until the end. */
  Py_INCREF(from);
  /* With few wrappers, climbing from each costs little even if the moved subtree is huge. With
     many, one pass over the subtree finds them through the user data. */
  if (from->wrapper_count <= 32) {
    NodeObject *next;
    for (NodeObject *w = from->wrappers; w; w = next) {
      /* Read ahead, because attaching w to the other tree overwrites its links. */
      next = w->next_wrapper;
      if (is_within(w->node, top)) {
        tree_detach(w);
        tree_attach(to, w);
      }
    }
  } else {
    for (skrib_node *n = top; n; n = preorder_next(n, top)) {
      NodeObject *w = (NodeObject *)skrib_node_get_user_data(n);
      /* A wrapper that already belongs elsewhere is left alone, so attaching is done once for each
         wrapper that moves. */
      if (w && w->tree == from) {
        tree_detach(w);
        tree_attach(to, w);
      }
    }
  }
  Py_DECREF(from);
}

/* Waits, without the GIL, until no other thread renders the trees of a and
 * b. Once it returns, nothing can start a render before this thread lets
 * go of the GIL again. */
static void wait_for_renders(NodeObject *a, NodeObject *b) {
  /* The tree pointers are read afresh each time round: while the GIL is away, another thread may
     move the node into a different tree or release it, which leaves tree NULL. b may be NULL when
     just one node is concerned. */
  while ((a->tree && a->tree->renders) || (b && b->tree && b->tree->renders)) {
    Py_BEGIN_ALLOW_THREADS;
    /* 100000 nanoseconds, a tenth of a millisecond, between looks. */
    struct timespec pause = {0, 100000};
    nanosleep(&pause, NULL);
    Py_END_ALLOW_THREADS;
  }
}

static int check_alive(NodeObject *self) {
  /* To be called after wait_for_renders and not before it, as a node can be released while this
     thread waits. A released wrapper stays a valid Python object but has no node to work on. */
  if (self->node)
    return 0;
  PyErr_SetString(PyExc_RuntimeError,
                  "this node was released: a CommonMark or LaTeX rendering merged it into the "
                  "text before it");
  return -1;
}

/* A text node after another text node inside a link or image within top:
 * one the CommonMark or LaTeX renderer may merge away. */
static int may_be_merged(skrib_node *node, skrib_node *top) {
  /* The first text node of a run survives the merge, so only one that follows another text node is
     at risk. */
  if (skrib_node_get_type(node) != SKRIB_NODE_TEXT ||
      skrib_node_get_type(skrib_node_previous(node)) != SKRIB_NODE_TEXT)
    return 0;
  int in_link = 0;
  for (skrib_node *p = node; p; p = skrib_node_parent(p)) {
    skrib_node_type type = skrib_node_get_type(p);
    if (type == SKRIB_NODE_LINK || type == SKRIB_NODE_IMAGE)
      in_link = 1;
    /* Links above top do not count, because the render starts at top. In a link holding texts a
       and b, rendering the paragraph around it puts b at risk but not a; rendering b alone gives
       0, as top is reached before any link. */
    if (p == top)
      return in_link;
  }
  return 0;
}

/* Wrappers of nodes the coming render may free let go of them first, so
 * that using them raises instead of reading freed memory. top's own wrapper
 * is never among them. */
static void release_merged_text(TreeObject *tree, skrib_node *top) {
  /* Keeps the tree in place while wrappers, each holding a reference to it, let go one after
     another. */
  Py_INCREF(tree);
  NodeObject *next;
  for (NodeObject *w = tree->wrappers; w; w = next) {
    /* tree_detach clears the links of w, so the next one is fetched beforehand. */
    next = w->next_wrapper;
    if (may_be_merged(w->node, top)) {
      /* The node is still valid here; the render that may free it comes later. Its user data is
         cleared so that, if it is not merged after all, wrap makes a new wrapper for it. The old
         one stays released either way. */
      skrib_node_set_user_data(w->node, NULL);
      w->node = NULL;
      tree_detach(w);
    }
  }
  Py_DECREF(tree);
}

/* ---- node properties --------------------------------------------------- */

static PyObject *node_string(const char *value) {
  /* NULL is how the library says that a property does not apply to this type, and it becomes None.
     An empty string remains ''. */
  if (!value)
    Py_RETURN_NONE;
  return PyUnicode_DecodeUTF8(value, (Py_ssize_t)strlen(value), "strict");
}

static const char *type_name_of(NodeObject *self) { return skrib_node_get_type_string(self->node); }

/* Common start of every setter. */
static int begin_set(NodeObject *self, PyObject *value, const char *name) {
  /* Python calls a setter with NULL for `del node.name`. This is handled here once so that setters
     can rely on a value. */
  if (!value) {
    PyErr_Format(PyExc_AttributeError, "cannot delete attribute '%s'", name);
    return -1;
  }
  /* Waiting first and checking second matters, because the node may be released during the wait.
     From the return to the library's setter the caller must keep the GIL, or a render could start
     in between. */
  wait_for_renders(self, NULL);
  return check_alive(self);
}

static int refused(NodeObject *self, const char *name, PyObject *value) {
  /* For values of the right Python type that the library's setter turned down, by its return
     value, for this node or this range. */
  PyErr_Format(PyExc_ValueError, "cannot set %s = %R on a %s node", name, value,
               type_name_of(self));
  return -1;
}

/* Describes one text property, so that a single getter and setter pair serves them all. The
   record's address is passed as the closure of the getset entry. */
typedef struct {
  const char *name;
  const char *(*get)(skrib_node *);
  int (*set)(skrib_node *, const char *);
} string_property;

/* These records are the closures named by STRING_PROPERTY in node_getset. name must match the
   attribute, since error messages are built from it. */
static const string_property literal_property = {"literal", skrib_node_get_literal,
                                                 skrib_node_set_literal};
static const string_property url_property = {"url", skrib_node_get_url, skrib_node_set_url};
static const string_property title_property = {"title", skrib_node_get_title, skrib_node_set_title};
static const string_property fence_info_property = {"fence_info", skrib_node_get_fence_info,
                                                    skrib_node_set_fence_info};
static const string_property on_enter_property = {"on_enter", skrib_node_get_on_enter,
                                                  skrib_node_set_on_enter};
static const string_property on_exit_property = {"on_exit", skrib_node_get_on_exit,
                                                 skrib_node_set_on_exit};
static const string_property heading_id_property = {"heading_id", skrib_node_get_heading_id,
                                                    skrib_node_set_heading_id};
static const string_property footnote_label_property = {
    "footnote_label", skrib_node_get_footnote_label, skrib_node_set_footnote_label};

static PyObject *get_string_property(NodeObject *self, void *closure) {
  const string_property *p = closure;
  /* A getter does not wait for renders: reading beside the renderers that run without the GIL
     changes nothing they use. */
  if (check_alive(self) < 0)
    return NULL;
  return node_string(p->get(self->node));
}

static int set_string_property(NodeObject *self, PyObject *value, void *closure) {
  const string_property *p = closure;
  if (begin_set(self, value, p->name) < 0)
    return -1;
  /* Stays NULL for None, which the setter receives as a request to clear the property. */
  const char *text = NULL;
  if (value != Py_None) {
    if (!PyUnicode_Check(value)) {
      PyErr_Format(PyExc_TypeError, "%s must be str or None, not %.100s", p->name,
                   Py_TYPE(value)->tp_name);
      return -1;
    }
    Py_ssize_t size;
    /* The UTF-8 text is cached inside the str and lives as long as value does. A lone surrogate
       makes this fail with Python's own encoding error. */
    text = PyUnicode_AsUTF8AndSize(value, &size);
    if (!text)
      return -1;
    /* The library takes NUL-terminated strings, so "a\0b" would be cut to "a" without notice. Here
       size is 3 and strlen gives 1, and the difference raises ValueError. */
    if ((size_t)size != strlen(text)) {
      PyErr_Format(PyExc_ValueError, "%s must not contain a NUL character", p->name);
      return -1;
    }
  }
  if (!p->set(self->node, text))
    return refused(self, p->name, value);
  return 0;
}

static PyObject *get_type(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  int type = skrib_node_get_type(self->node);
  /* The shared string is returned for every type the module knows; a number outside the table
     falls back on asking the library for the name. */
  if (type >= 1 && type <= NODE_TYPE_LAST) {
    Py_INCREF(node_type_names[type]);
    return node_type_names[type];
  }
  return PyUnicode_FromString(type_name_of(self));
}

/* The closure of a getset entry carries the library function itself, so one getter serves a whole
   group of attributes. The function listed in node_getset must have exactly this signature,
   because the cast hides a mismatch from the compiler. */
typedef int (*node_predicate)(skrib_node *);

static PyObject *get_predicate(NodeObject *self, void *closure) {
  if (check_alive(self) < 0)
    return NULL;
  return PyBool_FromLong(((node_predicate)closure)(self->node));
}

typedef skrib_node *(*node_step)(skrib_node *);

static PyObject *get_neighbour(NodeObject *self, void *closure) {
  if (check_alive(self) < 0)
    return NULL;
  /* A parent, child or sibling is in the same C tree, so it shares self's Tree. At the edge the
     library's NULL turns into None inside wrap. */
  return wrap(((node_step)closure)(self->node), self->tree);
}

static PyObject *get_children(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  Py_ssize_t count = 0;
  /* Counted in a first pass because a tuple is created with its final size. */
  for (skrib_node *c = skrib_node_first_child(self->node); c; c = skrib_node_next(c))
    count++;
  PyObject *children = PyTuple_New(count);
  if (!children)
    return NULL;
  Py_ssize_t i = 0;
  for (skrib_node *c = skrib_node_first_child(self->node); c; c = skrib_node_next(c)) {
    /* wrap returns a new reference, which PyTuple_SET_ITEM takes over. If one wrapper cannot be
       made, dropping the tuple releases those already stored. */
    PyObject *w = wrap(c, self->tree);
    if (!w) {
      Py_DECREF(children);
      return NULL;
    }
    PyTuple_SET_ITEM(children, i++, w);
  }
  return children;
}

static int is_list(NodeObject *self) { return skrib_node_get_type(self->node) == SKRIB_NODE_LIST; }

static PyObject *get_level(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  /* The type is asked first so that other nodes give None and not a number that means nothing for
     them. */
  if (skrib_node_get_type(self->node) != SKRIB_NODE_HEADING)
    Py_RETURN_NONE;
  return PyLong_FromLong(skrib_node_get_heading_level(self->node));
}

/* An int from a Python int (not a bool), or -1 with an error set. */
static int int_value(PyObject *value, const char *name, long *out) {
  /* As in get_width, bool is refused although it is a kind of int. The result is a long; callers
     must check that it fits an int before they narrow it. */
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be int, not %.100s", name, Py_TYPE(value)->tp_name);
    return -1;
  }
  *out = PyLong_AsLong(value);
  if (*out == -1 && PyErr_Occurred())
    return -1;
  return 0;
}

static int set_level(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  long level;
  if (begin_set(self, value, "level") < 0 || int_value(value, "level", &level) < 0)
    return -1;
  /* The range test must precede the cast. Where long has 64 bits, 4294967297 would be cut to 1 and
     pass for a valid level. What lies within int but is no heading level is left for the library
     to refuse. */
  if (level < INT_MIN || level > INT_MAX || !skrib_node_set_heading_level(self->node, (int)level))
    return refused(self, "level", value);
  return 0;
}

static PyObject *get_list_type(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  /* A node that is not a list gives neither value and so ends in None. */
  switch (skrib_node_get_list_type(self->node)) {
  case SKRIB_BULLET_LIST:
    Py_INCREF(str_bullet);
    return str_bullet;
  case SKRIB_ORDERED_LIST:
    Py_INCREF(str_ordered);
    return str_ordered;
  default:
    Py_RETURN_NONE;
  }
}

static int set_list_type(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  if (begin_set(self, value, "list_type") < 0)
    return -1;
  skrib_list_type type = SKRIB_NO_LIST;
  /* The str check protects same_name, which may compare str objects only. None is not accepted
     here, as a list needs one of the two types. */
  if (PyUnicode_Check(value) && same_name(value, str_bullet))
    type = SKRIB_BULLET_LIST;
  else if (PyUnicode_Check(value) && same_name(value, str_ordered))
    type = SKRIB_ORDERED_LIST;
  else {
    PyErr_Format(PyExc_ValueError, "list_type must be 'bullet' or 'ordered', not %R", value);
    return -1;
  }
  if (!skrib_node_set_list_type(self->node, type))
    return refused(self, "list_type", value);
  return 0;
}

static PyObject *get_list_delim(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  /* A bullet list has no delimiter, so it gives None just as other nodes do. */
  switch (skrib_node_get_list_delim(self->node)) {
  case SKRIB_PERIOD_DELIM:
    Py_INCREF(str_period);
    return str_period;
  case SKRIB_PAREN_DELIM:
    Py_INCREF(str_paren);
    return str_paren;
  default:
    Py_RETURN_NONE;
  }
}

static int set_list_delim(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  if (begin_set(self, value, "list_delim") < 0)
    return -1;
  skrib_delim_type delim = SKRIB_NO_DELIM;
  if (PyUnicode_Check(value) && same_name(value, str_period))
    delim = SKRIB_PERIOD_DELIM;
  else if (PyUnicode_Check(value) && same_name(value, str_paren))
    delim = SKRIB_PAREN_DELIM;
  else {
    PyErr_Format(PyExc_ValueError, "list_delim must be 'period' or 'paren', not %R", value);
    return -1;
  }
  if (!skrib_node_set_list_delim(self->node, delim))
    return refused(self, "list_delim", value);
  return 0;
}

static PyObject *get_list_start(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  if (!is_list(self))
    Py_RETURN_NONE;
  return PyLong_FromLong(skrib_node_get_list_start(self->node));
}

static int set_list_start(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  long start;
  if (begin_set(self, value, "list_start") < 0 || int_value(value, "list_start", &start) < 0)
    return -1;
  /* The same guard as for level: the value must fit an int before the cast, and the library judges
     the rest. */
  if (start < INT_MIN || start > INT_MAX || !skrib_node_set_list_start(self->node, (int)start))
    return refused(self, "list_start", value);
  return 0;
}

static PyObject *get_list_tight(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  if (!is_list(self))
    Py_RETURN_NONE;
  return PyBool_FromLong(skrib_node_get_list_tight(self->node));
}

static int set_list_tight(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  if (begin_set(self, value, "list_tight") < 0)
    return -1;
  if (!PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "list_tight must be bool, not %.100s", Py_TYPE(value)->tp_name);
    return -1;
  }
  /* The value is known to be a bool here, so comparing with Py_True gives 0 or 1. */
  if (!skrib_node_set_list_tight(self->node, value == Py_True))
    return refused(self, "list_tight", value);
  return 0;
}

static int is_type(NodeObject *self, skrib_node_type type) {
  return skrib_node_get_type(self->node) == type;
}

static PyObject *get_table_columns(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  if (!is_type(self, SKRIB_NODE_TABLE))
    Py_RETURN_NONE;
  return PyLong_FromLong(skrib_node_get_table_columns(self->node));
}

static int set_table_columns(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  long columns;
  if (begin_set(self, value, "table_columns") < 0 ||
      int_value(value, "table_columns", &columns) < 0)
    return -1;
  /* A number that fits an int may still be refused by the library, for a node that is no table or
     for a count outside its limits. */
  if (columns < INT_MIN || columns > INT_MAX ||
      !skrib_node_set_table_columns(self->node, (int)columns))
    return refused(self, "table_columns", value);
  return 0;
}

/* add_strings fills the entries for left, center and right. The one for no alignment stays NULL,
   so it must not be read as an object; the getter and alignment_of deal with None separately. */
static PyObject *alignment_names[4]; /* by skrib_align; [SKRIB_ALIGN_NONE] is None */

static PyObject *get_table_alignments(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  if (!is_type(self, SKRIB_NODE_TABLE))
    Py_RETURN_NONE;
  int columns = skrib_node_get_table_columns(self->node);
  PyObject *tuple = PyTuple_New(columns);
  if (!tuple)
    return NULL;
  for (int i = 0; i < columns; i++) {
    /* An alignment outside the named range is shown as None, which also keeps the index within
       alignment_names. */
    skrib_align align = skrib_node_get_table_alignment(self->node, i);
    PyObject *name =
        align > SKRIB_ALIGN_NONE && align <= SKRIB_ALIGN_RIGHT ? alignment_names[align] : Py_None;
    Py_INCREF(name);
    PyTuple_SET_ITEM(tuple, i, name);
  }
  return tuple;
}

/* SKRIB_ALIGN_* for 'left', 'center', 'right' or None; -1 for anything else. */
static int alignment_of(PyObject *item) {
  /* Tested first because None is no str and has no entry in alignment_names. */
  if (item == Py_None)
    return SKRIB_ALIGN_NONE;
  if (PyUnicode_Check(item))
    for (int a = SKRIB_ALIGN_LEFT; a <= SKRIB_ALIGN_RIGHT; a++)
      if (same_name(item, alignment_names[a]))
        return a;
  return -1;
}

/* The sequence's length becomes the column count. Every item is checked
 * before anything changes. The items are copied into a tuple first: reading
 * a sequence may run Python code, and waiting for renders lets other
 * threads change a list. */
static int set_table_alignments(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  /* Deleting is passed to begin_set, which raises the usual AttributeError; the steps below need a
     value. */
  if (!value)
    return begin_set(self, value, "table_alignments");
  /* str and bytes are sequences too, and "left" would otherwise be taken for the four items 'l',
     'e', 'f' and 't'. */
  if (PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value)) {
    PyErr_Format(PyExc_TypeError, "table_alignments must be a sequence, not %.100s",
                 Py_TYPE(value)->tp_name);
    return -1;
  }
  PyObject *items = PySequence_Tuple(value);
  if (!items)
    return -1;
  Py_ssize_t count = PyTuple_GET_SIZE(items);
  PyObject **item = PySequence_Fast_ITEMS(items);
  int result = 0;
  /* This first pass only checks. The second one below can then use alignment_of without looking
     for -1, as the tuple keeps the same items. */
  for (Py_ssize_t i = 0; i < count && result == 0; i++)
    if (alignment_of(item[i]) < 0) {
      PyErr_Format(PyExc_ValueError,
                   "table_alignments items must be 'left', 'center', 'right' or None, not %R",
                   item[i]);
      result = -1;
    }
  /* Left until the items are copied and checked: from here to the last change the GIL is kept, so
     no render can begin halfway through. */
  if (result == 0)
    result = begin_set(self, value, "table_alignments");
  if (result == 0) {
    /* Not refused(): the value's repr may be a million items long. */
    if (!is_type(self, SKRIB_NODE_TABLE)) {
      PyErr_Format(PyExc_ValueError, "cannot set table_alignments on a %s node",
                   type_name_of(self));
      result = -1;
    } else if (count > INT_MAX || !skrib_node_set_table_columns(self->node, (int)count)) {
      PyErr_Format(PyExc_ValueError, "a table cannot have %zd columns", count);
      result = -1;
    } else
      for (Py_ssize_t i = 0; i < count; i++)
        skrib_node_set_table_alignment(self->node, (int)i, (skrib_align)alignment_of(item[i]));
  }
  Py_DECREF(items);
  return result;
}

static PyObject *get_table_row_header(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  if (!is_type(self, SKRIB_NODE_TABLE_ROW))
    Py_RETURN_NONE;
  return PyBool_FromLong(skrib_node_get_table_row_header(self->node));
}

static int set_table_row_header(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  if (begin_set(self, value, "table_row_header") < 0)
    return -1;
  if (!PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "table_row_header must be bool, not %.100s",
                 Py_TYPE(value)->tp_name);
    return -1;
  }
  if (!skrib_node_set_table_row_header(self->node, value == Py_True))
    return refused(self, "table_row_header", value);
  return 0;
}

static PyObject *get_task_state(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  switch (skrib_node_get_task_state(self->node)) {
  case SKRIB_TASK_UNCHECKED:
    Py_INCREF(str_unchecked);
    return str_unchecked;
  case SKRIB_TASK_CHECKED:
    Py_INCREF(str_checked);
    return str_checked;
  default:
    Py_RETURN_NONE;
  }
}

static int set_task_state(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  if (begin_set(self, value, "task_state") < 0)
    return -1;
  /* None is a real value here and not an error: it turns a task item into a plain one. */
  skrib_task_state state;
  if (value == Py_None)
    state = SKRIB_TASK_NONE;
  else if (PyUnicode_Check(value) && same_name(value, str_unchecked))
    state = SKRIB_TASK_UNCHECKED;
  else if (PyUnicode_Check(value) && same_name(value, str_checked))
    state = SKRIB_TASK_CHECKED;
  else {
    PyErr_Format(PyExc_ValueError, "task_state must be 'unchecked', 'checked' or None, not %R",
                 value);
    return -1;
  }
  if (!skrib_node_set_task_state(self->node, state))
    return refused(self, "task_state", value);
  return 0;
}

static PyObject *get_math_display(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  if (!is_type(self, SKRIB_NODE_MATH))
    Py_RETURN_NONE;
  return PyBool_FromLong(skrib_node_get_math_display(self->node));
}

static int set_math_display(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  if (begin_set(self, value, "math_display") < 0)
    return -1;
  if (!PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "math_display must be bool, not %.100s", Py_TYPE(value)->tp_name);
    return -1;
  }
  if (!skrib_node_set_math_display(self->node, value == Py_True))
    return refused(self, "math_display", value);
  return 0;
}

/* Definitions and references both carry a number, so the getter gives None for all other types. */
static int is_footnote(NodeObject *self) {
  return is_type(self, SKRIB_NODE_FOOTNOTE_DEFINITION) ||
         is_type(self, SKRIB_NODE_FOOTNOTE_REFERENCE);
}

static PyObject *get_footnote_number(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  if (!is_footnote(self))
    Py_RETURN_NONE;
  return PyLong_FromLong(skrib_node_get_footnote_number(self->node));
}

static int set_footnote_number(NodeObject *self, PyObject *value, void *closure) {
  (void)closure;
  long number;
  if (begin_set(self, value, "footnote_number") < 0 ||
      int_value(value, "footnote_number", &number) < 0)
    return -1;
  if (number < INT_MIN || number > INT_MAX ||
      !skrib_node_set_footnote_number(self->node, (int)number))
    return refused(self, "footnote_number", value);
  return 0;
}

typedef int (*node_int)(skrib_node *);

static PyObject *get_position(NodeObject *self, void *closure) {
  if (check_alive(self) < 0)
    return NULL;
  return PyLong_FromLong(((node_int)closure)(self->node));
}

static PyObject *get_sourcepos(NodeObject *self, void *closure) {
  (void)closure;
  if (check_alive(self) < 0)
    return NULL;
  /* Four numbers are read in one call, and the format string nests them as ((start line, start
     column), (end line, end column)). */
  skrib_node *n = self->node;
  return Py_BuildValue("((ii)(ii))", skrib_node_get_start_line(n), skrib_node_get_start_column(n),
                       skrib_node_get_end_line(n), skrib_node_get_end_column(n));
}

/* Stores the address of the record as the closure, where get_string_property and
   set_string_property expect a string_property. The attribute name is taken from the same record,
   so it is written once. */
#define STRING_PROPERTY(p, doc)                                                                    \
  { (char *)p.name, (getter)get_string_property, (setter)set_string_property, doc, (void *)&p }
/* With no setter, Python itself raises AttributeError on assignment. settable_property also goes
   by that NULL when it decides which keywords Node() takes. */
#define READ_ONLY(name, get, fn, doc)                                                              \
  { name, (getter)get, NULL, doc, (void *)fn }

static PyGetSetDef node_getset[] = {
    {"type", (getter)get_type, NULL,
     "The node type as a string, one of skrib.NODE_TYPES ('paragraph', 'link', ...).", NULL},
    READ_ONLY("is_block", get_predicate, skrib_node_is_block, "True for a block node."),
    READ_ONLY("is_inline", get_predicate, skrib_node_is_inline, "True for an inline node."),
    READ_ONLY("is_leaf", get_predicate, skrib_node_is_leaf,
              "True for a node type that never has children. walk() reports these, and\n"
              "html_block nodes too, with 'enter' only."),
    READ_ONLY("parent", get_neighbour, skrib_node_parent, "The parent node, or None."),
    READ_ONLY("first_child", get_neighbour, skrib_node_first_child, "The first child, or None."),
    READ_ONLY("last_child", get_neighbour, skrib_node_last_child, "The last child, or None."),
    READ_ONLY("next", get_neighbour, skrib_node_next, "The next sibling, or None."),
    READ_ONLY("previous", get_neighbour, skrib_node_previous, "The previous sibling, or None."),
    {"children", (getter)get_children, NULL, "The children, in order, as a tuple.", NULL},
    STRING_PROPERTY(literal_property,
                    "The text of a text, code, code_block, html_block, html_inline, "
                    "front_matter or math node (None for other types). Settable; None or '' "
                    "clears it."),
    STRING_PROPERTY(url_property, "The destination of a link or image (None for other types)."),
    STRING_PROPERTY(title_property, "The title of a link or image (None for other types)."),
    STRING_PROPERTY(fence_info_property,
                    "The info string of a code_block ('' for an indented one; None for other "
                    "types)."),
    STRING_PROPERTY(on_enter_property,
                    "Text a custom_block or custom_inline writes before its children."),
    STRING_PROPERTY(on_exit_property,
                    "Text a custom_block or custom_inline writes after its children."),
    {"level", (getter)get_level, (setter)set_level, "The level of a heading, 1 to 6 (else None).",
     NULL},
    STRING_PROPERTY(heading_id_property,
                    "The identifier of a heading ('' when it has none; None for other types).\n"
                    "heading_ids=True makes them while parsing; renderers write what a heading\n"
                    "holds. Settable; None or '' clears it."),
    {"math_display", (getter)get_math_display, (setter)set_math_display,
     "True for display math ($$...$$), False for inline math (else None).", NULL},
    STRING_PROPERTY(footnote_label_property,
                    "The label of a footnote_definition or footnote_reference as written\n"
                    "(None for other types). Settable; None or '' clears it."),
    {"footnote_number", (getter)get_footnote_number, (setter)set_footnote_number,
     "The number of a footnote_definition or footnote_reference, from 1; 0 for a\n"
     "note no reference uses, which is not rendered (else None). Renderers use the\n"
     "numbers nodes hold and write numbered definitions in the order they stand,\n"
     "so a program that edits notes sets the numbers and keeps them in order.",
     NULL},
    {"list_type", (getter)get_list_type, (setter)set_list_type,
     "'bullet' or 'ordered' for a list (else None).", NULL},
    {"list_delim", (getter)get_list_delim, (setter)set_list_delim,
     "'period' or 'paren' for an ordered list (else None).", NULL},
    {"list_start", (getter)get_list_start, (setter)set_list_start,
     "The number of the first item of a list (else None).", NULL},
    {"list_tight", (getter)get_list_tight, (setter)set_list_tight,
     "Whether a list is tight (else None).", NULL},
    {"table_columns", (getter)get_table_columns, (setter)set_table_columns,
     "The column count of a table, 1 to 1048576 (else None); growing adds columns\n"
     "without alignment.",
     NULL},
    {"table_alignments", (getter)get_table_alignments, (setter)set_table_alignments,
     "A table's alignment per column, a tuple of 'left', 'center', 'right' or None\n"
     "(else None). Setting a sequence sets the column count to its length.",
     NULL},
    {"table_row_header", (getter)get_table_row_header, (setter)set_table_row_header,
     "Whether a table_row is a header row (else None).", NULL},
    {"task_state", (getter)get_task_state, (setter)set_task_state,
     "'unchecked' or 'checked' for a task item, None for a plain item or another\n"
     "node. Setting None makes an item a plain one.",
     NULL},
    READ_ONLY("start_line", get_position, skrib_node_get_start_line, "First line, from 1."),
    READ_ONLY("start_column", get_position, skrib_node_get_start_column, "First column, from 1."),
    READ_ONLY("end_line", get_position, skrib_node_get_end_line, "Last line."),
    READ_ONLY("end_column", get_position, skrib_node_get_end_column, "Last column."),
    {"sourcepos", (getter)get_sourcepos, NULL,
     "((start_line, start_column), (end_line, end_column)); zeros for a node made by hand.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* ---- editing ----------------------------------------------------------- */

enum edit_kind { EDIT_APPEND, EDIT_PREPEND, EDIT_BEFORE, EDIT_AFTER, EDIT_REPLACE };

/* Indexed by enum edit_kind, so both must keep the same order; the names appear in the errors of
   node_edit. */
static const char *const edit_names[] = {"append_child", "prepend_child", "insert_before",
                                         "insert_after", "replace"};

static int perform_edit(enum edit_kind kind, skrib_node *self, skrib_node *other) {
  /* Returns nonzero if the library made the change and 0 if it refused. For a replace, self is the
     node that leaves and other the one that takes its place. */
  switch (kind) {
  case EDIT_APPEND:
    return skrib_node_append_child(self, other);
  case EDIT_PREPEND:
    return skrib_node_prepend_child(self, other);
  case EDIT_BEFORE:
    return skrib_node_insert_before(self, other);
  case EDIT_AFTER:
    return skrib_node_insert_after(self, other);
  case EDIT_REPLACE:
    return skrib_node_replace(self, other);
  }
  return 0;
}

/* Moves other (with its subtree) into self's tree, wherever kind says.
 * Refused edits change nothing and raise ValueError. */
static PyObject *node_edit(NodeObject *self, PyObject *arg, enum edit_kind kind) {
  if (!PyObject_TypeCheck(arg, &NodeType)) {
    PyErr_Format(PyExc_TypeError, "%s() argument must be a skrib.Node, not %.100s",
                 edit_names[kind], Py_TYPE(arg)->tp_name);
    return NULL;
  }
  NodeObject *other = (NodeObject *)arg;
  /* Both trees are about to change, so renders of either must have ended. The GIL is then held to
     the end of the function, and the C tree and the wrappers change as one step for other threads. */
  wait_for_renders(self, other);
  if (check_alive(self) < 0 || check_alive(other) < 0)
    return NULL;
  /* Made first, so that a successful edit cannot fail afterwards. */
  TreeObject *detached = NULL;
  /* Only a replace leaves a second root behind: self, cut out of its tree, needs an owner. Tree
     memory is the one thing here that can run out, so it is obtained before anything has changed. */
  if (kind == EDIT_REPLACE && !(detached = tree_new(NULL)))
    return NULL;
  TreeObject *from = other->tree, *to = self->tree;
  /* Moving wrappers can take the last reference from either Tree while it is still needed below.
     These are dropped at done. */
  Py_INCREF(from);
  Py_INCREF(to);
  /* Tells whether from owns the very node that is being moved. If so, from must give up its root
     after the edit; if other lay deeper, from keeps its root and the rest of its nodes. */
  int was_root = from->root == other->node;
  PyObject *result = NULL;
  /* On refusal the C tree is unchanged. detached still has a NULL root, so dropping it at done
     frees no node. */
  if (!perform_edit(kind, self->node, other->node)) {
    PyErr_Format(PyExc_ValueError, "%s(): a %s node cannot go there beside or under a %s node",
                 edit_names[kind], skrib_node_get_type_string(other->node), type_name_of(self));
    goto done;
  }
  if (from != to) {
    /* The nodes now hang in the other tree and are freed with its root. Had from kept the pointer,
       its end would free them a second time. */
    if (was_root)
      from->root = NULL;
    move_wrappers(from, to, other->node);
  }
  if (detached) {
    /* self is now the root of what was cut out. Its wrappers move after those of other, and since
       self->node no longer has a parent in the old tree, is_within finds just the wrappers at or
       below it. */
    detached->root = self->node;
    move_wrappers(to, detached, self->node);
  }
  result = Py_None;
  Py_INCREF(result);
done:
  /* For a successful replace self's wrapper now holds its own reference to this Tree, which
     therefore lives on. from may be freed here if no wrapper is left in it, along with whatever
     root it still has. */
  Py_XDECREF(detached);
  Py_DECREF(from);
  Py_DECREF(to);
  return result;
}

static PyObject *node_append_child(NodeObject *self, PyObject *arg) {
  return node_edit(self, arg, EDIT_APPEND);
}
static PyObject *node_prepend_child(NodeObject *self, PyObject *arg) {
  return node_edit(self, arg, EDIT_PREPEND);
}
static PyObject *node_insert_before(NodeObject *self, PyObject *arg) {
  return node_edit(self, arg, EDIT_BEFORE);
}
static PyObject *node_insert_after(NodeObject *self, PyObject *arg) {
  return node_edit(self, arg, EDIT_AFTER);
}
static PyObject *node_replace(NodeObject *self, PyObject *arg) {
  return node_edit(self, arg, EDIT_REPLACE);
}

static PyObject *node_unlink(NodeObject *self, PyObject *unused) {
  (void)unused;
  wait_for_renders(self, NULL);
  if (check_alive(self) < 0)
    return NULL;
  if (!skrib_node_parent(self->node))
    Py_RETURN_NONE; /* already the root of its own tree */
  /* Made before the unlink, so that running out of memory leaves the tree as it was. */
  TreeObject *detached = tree_new(NULL);
  if (!detached)
    return NULL;
  TreeObject *from = self->tree;
  /* self may have been the only wrapper in this Tree. Without the extra reference, moving it would
     free the Tree in the middle of the work; with it, the remaining nodes are freed at the
     Py_DECREF below. */
  Py_INCREF(from);
  skrib_node_unlink(self->node);
  /* The new Tree owns the subtree from here on. move_wrappers always finds at least self, whose
     reference keeps the Tree alive after the local one is dropped. */
  detached->root = self->node;
  move_wrappers(from, detached, self->node);
  Py_DECREF(detached);
  Py_DECREF(from);
  Py_RETURN_NONE;
}

/* ---- rendering and walking -------------------------------------------- */

static PyObject *render_tree(NodeObject *self, int format, int width, int options) {
  const format_spec *f = &format_table[format];
  rendered r = {0};
  /* Merging changes the tree, so such a render behaves like an edit: it waits for the others,
     holds the GIL throughout and has no need to raise the render count. */
  if (f->merges_text) {
    wait_for_renders(self, NULL);
    if (check_alive(self) < 0)
      return NULL;
    /* Must precede the render. Afterwards the nodes may be gone, and their wrappers could not be
       told apart any more. */
    release_merged_text(self->tree, self->node);
    rendered_measure(&r, f->render(self->node, options, width));
  } else {
    if (check_alive(self) < 0)
      return NULL;
    /* self keeps the tree, and the count keeps edits away from it. */
    TreeObject *tree = self->tree;
    /* Raised before the GIL is let go and lowered after it is back, so another thread that gets
       the GIL in between sees the count and waits before editing. */
    tree->renders++;
    Py_BEGIN_ALLOW_THREADS;
    rendered_measure(&r, f->render(self->node, options, width));
    Py_END_ALLOW_THREADS;
    tree->renders--;
  }
  return rendered_to_str(&r);
}

static PyObject *format_param_names[2];

static PyObject *node_render(NodeObject *self, PyObject *const *args, Py_ssize_t nargs,
                             PyObject *kwnames) {
  /* Slots follow format_param_names: 0 is format and 1 is width. The checks are joined by ||, so
     the first failure ends them with its exception set. */
  PyObject *values[2];
  int options, format, width;
  if (parse_arguments("render", args, nargs, kwnames, format_param_names, 2, values, &options) <
          0 ||
      get_format("render", values[0], &format) < 0 || get_width("render", values[1], &width) < 0)
    return NULL;
  return render_tree(self, format, width, options);
}

static PyObject *node_walk(NodeObject *self, PyObject *unused) {
  (void)unused;
  if (check_alive(self) < 0)
    return NULL;
  WalkerObject *walker = PyObject_New(WalkerObject, &WalkerType);
  if (!walker)
    return NULL;
  /* Two references to the same wrapper, one for root and one for next, because the walk gives up
     next with each event but needs root to the end. */
  Py_INCREF(self);
  walker->root = self;
  Py_INCREF(self);
  walker->next = self;
  walker->next_event = SKRIB_EVENT_ENTER;
  return (PyObject *)walker;
}

static void walker_dealloc(WalkerObject *self) {
  /* next is NULL if the walk ran to its end, and a reference still to be dropped if it was
     abandoned. */
  Py_XDECREF(self->root);
  Py_XDECREF(self->next);
  PyObject_Free(self);
}

/* Which nodes the C iterator enters without exiting: the leaf types, and
 * HTML blocks, whose text the parser collects like a leaf's. */
static int walks_as_leaf(skrib_node *node) {
  /* walker_next uses this to decide whether to go down into a node, and so whether an exit event
     follows. An HTML block is left out even though its type is not a leaf type. */
  return skrib_node_is_leaf(node) || skrib_node_get_type(node) == SKRIB_NODE_HTML_BLOCK;
}

/* The events of the C iterator: every node is entered, and every node that
 * is not a leaf is exited after its children. The following event is found as
 * this one is handed out, so the current node may be edited or unlinked. */
static PyObject *walker_next(WalkerObject *self) {
  NodeObject *current = self->next;
  /* Returning NULL without an exception set is how an iterator says it is finished. */
  if (!current)
    return NULL;
  int event = self->next_event;
  /* The reference in next passes to current. If something fails below, the walk is over, as next
     stays NULL. */
  self->next = NULL;
  skrib_node *node = current->node, *following = NULL;
  int following_event = SKRIB_EVENT_ENTER;
  /* A paragraph P with one text T gives enter P, enter T, exit P. Entering P leads to T; T is a
     leaf without a sibling, so its parent P is next, to be exited; leaving P, the root, leads
     nowhere. A node released in the meantime has no neighbours to read, so the walk ends with it. */
  if (node) {
    if (event == SKRIB_EVENT_ENTER && !walks_as_leaf(node)) {
      following = skrib_node_first_child(node);
      /* An empty container is followed by its own exit, so it still yields both events. */
      if (!following) {
        following = node;
        following_event = SKRIB_EVENT_EXIT;
      }
    } else if (node != self->root->node) {
      following = skrib_node_next(node);
      if (!following) {
        following = skrib_node_parent(node);
        following_event = SKRIB_EVENT_EXIT;
      }
    }
  }
  if (following) {
    /* current's tree is used because the neighbour was read from that tree just now. */
    PyObject *w = wrap(following, current->tree);
    if (!w) {
      Py_DECREF(current);
      return NULL;
    }
    self->next = (NodeObject *)w;
    self->next_event = following_event;
  }
  PyObject *pair = PyTuple_New(2);
  if (!pair) {
    Py_DECREF(current);
    return NULL;
  }
  /* The shared event string needs a reference of its own for the pair, while current's reference
     is handed over to it as it is. */
  PyObject *name = event == SKRIB_EVENT_ENTER ? str_enter : str_exit;
  Py_INCREF(name);
  PyTuple_SET_ITEM(pair, 0, name);
  PyTuple_SET_ITEM(pair, 1, (PyObject *)current);
  return pair;
}

/* ---- node construction and the rest of the type ------------------------ */

static int settable_property(PyObject *name) {
  /* Entries without a setter, such as type or parent, do not count, so Node('text', parent=x) is
     reported as an unexpected keyword. The table ends at the entry with a NULL name. */
  for (PyGetSetDef *d = node_getset; d->name; d++)
    if (d->set && PyUnicode_CompareWithASCIIString(name, d->name) == 0)
      return 1;
  return 0;
}

static PyObject *node_new(PyTypeObject *subtype, PyObject *args, PyObject *kwds) {
  skrib_node_type type = SKRIB_NODE_DOCUMENT;
  /* Python calls this one function for both types. Document has a fixed node type and takes
     nothing; Node requires exactly one positional str and takes properties as keywords. */
  if (subtype == &DocumentType) {
    if (PyTuple_GET_SIZE(args) || (kwds && PyDict_GET_SIZE(kwds))) {
      PyErr_SetString(PyExc_TypeError, "Document() takes no arguments");
      return NULL;
    }
  } else {
    PyObject *name;
    if (!PyArg_ParseTuple(args, "U:Node", &name))
      return NULL;
    type = SKRIB_NODE_NONE;
    /* Starts at 1, as slot 0 of node_type_names is unused; the search stops once type is set. */
    for (int t = 1; t <= NODE_TYPE_LAST && !type; t++)
      if (same_name(name, node_type_names[t]))
        type = (skrib_node_type)t;
    if (!type) {
      PyErr_Format(PyExc_ValueError, "unknown node type %R", name);
      return NULL;
    }
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    /* All names are checked before a node is made, so a misspelt keyword gives a TypeError about
       Node() and not an attribute error from halfway through. */
    while (kwds && PyDict_Next(kwds, &pos, &key, &value))
      if (!settable_property(key)) {
        PyErr_Format(PyExc_TypeError, "Node() got an unexpected keyword argument '%U'", key);
        return NULL;
      }
  }
  PyObject *w = wrap_new_tree(skrib_node_new(type));
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  /* Properties go through the ordinary setters, in the order written, with all their type and
     range checks. If one raises, Py_CLEAR drops the only reference to the wrapper, which frees its
     Tree and the new node, and the NULL result passes the exception on. */
  while (w && kwds && PyDict_Next(kwds, &pos, &key, &value))
    if (PyObject_SetAttr(w, key, value) < 0)
      Py_CLEAR(w);
  return w;
}

static PyObject *node_repr(NodeObject *self) {
  /* A released wrapper must still be printable, for instance in a traceback, so this does not go
     through check_alive. */
  if (!self->node)
    return PyUnicode_FromFormat("<%s (released)>", Py_TYPE(self)->tp_name);
  skrib_node *n = self->node;
  return PyUnicode_FromFormat("<%s %s %d:%d-%d:%d>", Py_TYPE(self)->tp_name, type_name_of(self),
                              skrib_node_get_start_line(n), skrib_node_get_start_column(n),
                              skrib_node_get_end_line(n), skrib_node_get_end_column(n));
}

PyDoc_STRVAR(node_render_doc,
             "render(format='html', width=0, **options) -> str\n\n"
             "Render this node and its subtree. format is one of skrib.FORMATS; width wraps\n"
             "all but html and xml output (0: no wrapping); options are the keywords of\n"
             "skrib.OPTIONS. Rendering releases the GIL, except as commonmark or latex:\n"
             "those merge neighbouring text nodes inside links, and a Node object of a\n"
             "text node that may be merged away is released first (using it then raises\n"
             "RuntimeError).");
PyDoc_STRVAR(node_walk_doc,
             "walk() -> iterator of (event, node)\n\n"
             "Visit the subtree in document order: ('enter', node) for every node, and\n"
             "('exit', node) after the children of every node that is not a leaf.\n"
             "The current node may be edited or unlinked during the walk.");
PyDoc_STRVAR(append_doc, "append_child(child)\n\nMake child (with its subtree) the last child of "
                         "this node, taking it\nfrom wherever it was. ValueError if the tree "
                         "would not allow it.");
PyDoc_STRVAR(prepend_doc, "prepend_child(child)\n\nMake child the first child of this node.");
PyDoc_STRVAR(before_doc, "insert_before(sibling)\n\nPut sibling just before this node, which "
                         "must have a parent.");
PyDoc_STRVAR(after_doc, "insert_after(sibling)\n\nPut sibling just after this node, which must "
                        "have a parent.");
PyDoc_STRVAR(replace_doc, "replace(new)\n\nPut new where this node is; this node is unlinked.");
PyDoc_STRVAR(unlink_doc, "unlink()\n\nTake this node (with its subtree) out of its tree. It stays "
                         "usable and\ncan be inserted elsewhere.");

/* The flags must match the C signature of each function, because the casts keep the compiler from
   checking it. The cast through void (*)(void) is for the functions that take args, nargs and
   kwnames, a shape that differs from PyCFunction. */
static PyMethodDef node_methods[] = {
    {"append_child", (PyCFunction)node_append_child, METH_O, append_doc},
    {"prepend_child", (PyCFunction)node_prepend_child, METH_O, prepend_doc},
    {"insert_before", (PyCFunction)node_insert_before, METH_O, before_doc},
    {"insert_after", (PyCFunction)node_insert_after, METH_O, after_doc},
    {"replace", (PyCFunction)node_replace, METH_O, replace_doc},
    {"unlink", (PyCFunction)node_unlink, METH_NOARGS, unlink_doc},
    {"walk", (PyCFunction)node_walk, METH_NOARGS, node_walk_doc},
    {"render", (PyCFunction)(void (*)(void))node_render, METH_FASTCALL | METH_KEYWORDS,
     node_render_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(node_doc,
             "Node(type, **properties)\n\n"
             "A node of a skrib document tree. Node('text', literal='hi') makes a new node\n"
             "of its own; nodes of a parsed document come from skrib.parse(). A node keeps\n"
             "the tree it belongs to alive, and the same node is always the same object\n"
             "while it is referenced.");
PyDoc_STRVAR(document_doc, "Document()\n\nThe root of a document tree; skrib.parse() returns "
                           "one, Document() makes an empty one.");

/* Has no tp_new, so Python code cannot create one; tree_new is the only source. It is not added to
   the module either. */
static PyTypeObject TreeType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "skrib._Tree",
    .tp_basicsize = sizeof(TreeObject),
    .tp_dealloc = (destructor)tree_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "The owner of one tree's memory.",
};

/* Without Py_TPFLAGS_BASETYPE Python code cannot derive from Node. wrap and node_new rely on this,
   as they know just the two types and allocate plain NodeObject records. */
static PyTypeObject NodeType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "skrib.Node",
    .tp_basicsize = sizeof(NodeObject),
    .tp_dealloc = (destructor)node_dealloc,
    .tp_repr = (reprfunc)node_repr,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = node_doc,
    .tp_methods = node_methods,
    .tp_getset = node_getset,
    .tp_new = node_new,
};

/* Shares the record layout and the deallocator of Node and inherits its methods and properties, so
   a Document can be passed wherever &NodeType is checked for. */
static PyTypeObject DocumentType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "skrib.Document",
    .tp_basicsize = sizeof(NodeObject),
    .tp_dealloc = (destructor)node_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = document_doc,
    .tp_base = &NodeType,
    .tp_new = node_new,
};

/* Instances come from node_walk alone, as there is no tp_new. The iterator returns itself from
   iter(), so a walk can be consumed once. */
static PyTypeObject WalkerType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "skrib._Walker",
    .tp_basicsize = sizeof(WalkerObject),
    .tp_dealloc = (destructor)walker_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_iter = PyObject_SelfIter,
    .tp_iternext = (iternextfunc)walker_next,
};

/* ---- module functions -------------------------------------------------- */

static PyObject *text_param_names[1], *render_param_names[3];

static PyObject *py_markdown_to_html(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                                     PyObject *kwnames) {
  (void)module;
  PyObject *values[1];
  int options;
  /* The text is asked for only after all arguments are sorted, so a wrong keyword is reported
     before a missing text. */
  if (parse_arguments("markdown_to_html", args, nargs, kwnames, text_param_names, 1, values,
                      &options) < 0 ||
      require("markdown_to_html", values[0], "text") < 0)
    return NULL;
  return convert("markdown_to_html", values[0], FORMAT_HTML, 0, options);
}

static PyObject *py_render(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames) {
  (void)module;
  PyObject *values[3];
  int options, format, width;
  if (parse_arguments("render", args, nargs, kwnames, render_param_names, 3, values, &options) <
          0 ||
      require("render", values[0], "text") < 0 || get_format("render", values[1], &format) < 0 ||
      get_width("render", values[2], &width) < 0)
    return NULL;
  /* The same function serves trees and text. For a Node the tree is already parsed, so the options
     act on the rendering only; anything that is neither Node, str nor bytes gets its TypeError
     from text_input_get. */
  if (PyObject_TypeCheck(values[0], &NodeType))
    return render_tree((NodeObject *)values[0], format, width, options);
  return convert("render", values[0], format, width, options);
}

static PyObject *py_parse(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kwnames) {
  (void)module;
  PyObject *values[1];
  int options;
  if (parse_arguments("parse", args, nargs, kwnames, text_param_names, 1, values, &options) < 0 ||
      require("parse", values[0], "text") < 0)
    return NULL;
  text_input in;
  if (text_input_get("parse", values[0], &in) < 0)
    return NULL;
  /* Until wrap_new_tree gives it a Tree, the document is known to this thread alone, so it can be
     built without the GIL and without counting a render. */
  skrib_node *doc = NULL;
  Py_BEGIN_ALLOW_THREADS;
  text_input_prepare(&in, options);
  if (!in.failure)
    doc = skrib_parse_document(in.data, (size_t)in.size, options);
  Py_END_ALLOW_THREADS;
  if (in.failure) {
    if (text_input_recover(&in) < 0) {
      text_input_release(&in);
      return NULL;
    }
    /* As in convert, a second attempt with the input as Python reads it, now with the GIL held. */
    doc = skrib_parse_document(in.data, (size_t)in.size, options);
  }
  text_input_release(&in);
  /* Takes over the document: if the Tree or the wrapper cannot be made, the nodes are freed there
     and not here. */
  return wrap_new_tree(doc);
}

/* The bare conversion, for the benchmark: bytes in, the HTML's length out,
 * nothing decoded or checked. */
static PyObject *py_convert_only(PyObject *module, PyObject *args) {
  (void)module;
  PyObject *data;
  int options = 0;
  /* bytes only: what is read without the GIL must not change meanwhile */
  if (!PyArg_ParseTuple(args, "S|i:_convert_only", &data, &options))
    return NULL;
  const char *text = PyBytes_AS_STRING(data);
  size_t size = (size_t)PyBytes_GET_SIZE(data), length = 0;
  /* Declared outside the block because the exception for a failed conversion can be raised only
     once the GIL is back, when out is out of scope. */
  int made;
  Py_BEGIN_ALLOW_THREADS;
  char *out = skrib_markdown_to_html(text, size, options);
  made = out != NULL;
  if (made)
    length = strlen(out);
  skrib_get_default_mem_allocator()->free(out);
  Py_END_ALLOW_THREADS;
  if (!made)
    return PyErr_NoMemory();
  return PyLong_FromSize_t(length);
}

PyDoc_STRVAR(markdown_to_html_doc,
             "markdown_to_html(text, **options) -> str\n\n"
             "Convert Markdown (str, or bytes read as UTF-8) to HTML. The options are bool\n"
             "keywords, all False by default: sourcepos, hard_breaks, no_breaks, smart,\n"
             "unsafe (pass raw HTML and unsafe link destinations through; without it the\n"
             "output is safe for untrusted input), validate_utf8 (bytes that are not UTF-8\n"
             "have their bad sequences replaced by U+FFFD instead of raising\n"
             "UnicodeDecodeError), and the extensions table, tasklist, autolink,\n"
             "tagfilter (with unsafe) and gfm (all four), front_matter, heading_ids,\n"
             "math and footnotes. They apply in the order given. skrib.OPTIONS lists them.\n"
             "Runs without the GIL.");
PyDoc_STRVAR(
    render_doc,
    "render(text, format='html', width=0, **options) -> str\n\n"
    "Convert Markdown (str or bytes), or render a Node, in one of skrib.FORMATS:\n"
    "'html', 'xml', 'commonmark', 'man', 'latex' or 'plaintext'. width wraps all\n"
    "but html and xml output at that many columns (0: no wrapping). The options are those of\n"
    "markdown_to_html().");
PyDoc_STRVAR(parse_doc, "parse(text, **options) -> Document\n\n"
                        "Parse Markdown (str or bytes) into a document tree. The options are "
                        "those\nof markdown_to_html(); render options are given to render().");

/* The docstrings double as the help text in Python; the option names in them are written by hand
   and have to follow option_table. */
static PyMethodDef module_methods[] = {
    {"markdown_to_html", (PyCFunction)(void (*)(void))py_markdown_to_html,
     METH_FASTCALL | METH_KEYWORDS, markdown_to_html_doc},
    {"render", (PyCFunction)(void (*)(void))py_render, METH_FASTCALL | METH_KEYWORDS, render_doc},
    {"parse", (PyCFunction)(void (*)(void))py_parse, METH_FASTCALL | METH_KEYWORDS, parse_doc},
    {"_convert_only", py_convert_only, METH_VARARGS,
     "_convert_only(data: bytes, options: int = 0) -> int: the HTML conversion alone."},
    {NULL, NULL, 0, NULL},
};

/* A size of -1 tells Python that the module keeps its state in C globals, as it does with the
   static types and the shared strings, and so cannot be set up more than once in separate copies. */
static struct PyModuleDef skrib_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "skrib._skrib",
    .m_doc = "The native part of the skrib package.",
    .m_size = -1,
    .m_methods = module_methods,
};

static PyObject *intern(const char *text) { return PyUnicode_InternFromString(text); }

/* A tuple of the names and their "a, b, c" spelling. */
static int name_tuple(PyObject *const *names, int count, PyObject **tuple, PyObject **joined) {
  *tuple = PyTuple_New(count);
  /* On success the caller owns both results. PyModule_AddObject then takes over the tuple, while
     the joined text stays in a static for the error messages. */
  if (!*tuple)
    return -1;
  for (int i = 0; i < count; i++) {
    Py_INCREF(names[i]);
    PyTuple_SET_ITEM(*tuple, i, names[i]);
  }
  PyObject *separator = PyUnicode_FromString(", ");
  if (!separator)
    return -1;
  *joined = PyUnicode_Join(separator, *tuple);
  Py_DECREF(separator);
  return *joined ? 0 : -1;
}

static int add_strings(PyObject *module) {
  /* Two lists read in parallel: the text at each place goes into the variable at the same place,
     so an addition has to be made to both at the same position. */
  PyObject **fixed[] = {&str_text,   &str_format,  &str_width,     &str_enter,  &str_exit,
                        &str_bullet, &str_ordered, &str_period,    &str_paren,  &str_left,
                        &str_center, &str_right,   &str_unchecked, &str_checked};
  const char *fixed_text[] = {"text",   "format",  "width",     "enter",  "exit",
                              "bullet", "ordered", "period",    "paren",  "left",
                              "center", "right",   "unchecked", "checked"};
  for (size_t i = 0; i < sizeof fixed / sizeof fixed[0]; i++)
    if (!(*fixed[i] = intern(fixed_text[i])))
      return -1;
  /* These share objects with the str_ variables and hold no references of their own; the strings
     stay alive through the first ones. */
  alignment_names[SKRIB_ALIGN_LEFT] = str_left;
  alignment_names[SKRIB_ALIGN_CENTER] = str_center;
  alignment_names[SKRIB_ALIGN_RIGHT] = str_right;
  /* The order here is the order of positional arguments, and the callers read values[] by these
     positions: text, format, width for the module's render, and format, width for the method. */
  text_param_names[0] = render_param_names[0] = str_text;
  render_param_names[1] = format_param_names[0] = str_format;
  render_param_names[2] = format_param_names[1] = str_width;

  for (int i = 0; i < OPTION_COUNT; i++)
    if (!(option_names[i] = intern(option_table[i].name)))
      return -1;
  for (int i = 0; i < FORMAT_COUNT; i++)
    if (!(format_names[i] = intern(format_table[i].name)))
      return -1;
  for (int t = 1; t <= NODE_TYPE_LAST; t++) {
    /* The library tells a type's name only through a node, so one is made for each type, asked and
       freed again. The names therefore follow the library's own spelling. */
    skrib_node *probe = skrib_node_new((skrib_node_type)t);
    node_type_names[t] = intern(skrib_node_get_type_string(probe));
    skrib_node_free(probe);
    if (!node_type_names[t])
      return -1;
  }

  PyObject *tuple, *unused;
  if (name_tuple(option_names, OPTION_COUNT, &tuple, &option_list) < 0 ||
      PyModule_AddObject(module, "OPTIONS", tuple) < 0)
    return -1;
  if (name_tuple(format_names, FORMAT_COUNT, &tuple, &format_list) < 0 ||
      PyModule_AddObject(module, "FORMATS", tuple) < 0)
    return -1;
  /* One past the start, so that the unused slot 0 stays out of NODE_TYPES. No error message lists
     the node types, so the joined text is dropped below. */
  if (name_tuple(node_type_names + 1, NODE_TYPE_LAST, &tuple, &unused) < 0 ||
      PyModule_AddObject(module, "NODE_TYPES", tuple) < 0)
    return -1;
  Py_DECREF(unused);
  return PyModule_AddStringConstant(module, "__version__", skrib_version_string());
}

PyMODINIT_FUNC PyInit__skrib(void) {
  PyTypeObject *types[] = {&TreeType, &NodeType, &DocumentType, &WalkerType};
  /* PyType_Ready fills in what the static definitions leave out, such as inherited slots, and has
     to run before the first object of a type is made. */
  for (size_t i = 0; i < sizeof types / sizeof types[0]; i++)
    if (PyType_Ready(types[i]) < 0)
      return NULL;
  PyObject *module = PyModule_Create(&skrib_module);
  if (!module)
    return NULL;
  /* PyModule_AddObject takes over a reference when it succeeds, and these static types must keep
     the one they have. */
  Py_INCREF(&NodeType);
  Py_INCREF(&DocumentType);
  /* add_strings runs before the module is returned, so no function can be called while the name
     tables it fills are still empty. */
  if (PyModule_AddObject(module, "Node", (PyObject *)&NodeType) < 0 ||
      PyModule_AddObject(module, "Document", (PyObject *)&DocumentType) < 0 ||
      add_strings(module) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
