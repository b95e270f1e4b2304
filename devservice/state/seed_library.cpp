/*
 * Builds the fixed set of public library items, each paired with its versions, in memory. `item`
 * fills the item fields that every seeded entry shares. `version` builds one version row and gives
 * each of its sizes a function id made from the item id, the version number and the size name.
 * `seed_library_items` combines these into four items, listing each item's versions from number 1
 * upward. `Store::seed_library` takes these items and skips any whose name is already stored.
 */
#include "devservice/state/seed_library.h"

namespace rirederud::devservice {

namespace {

// Within a few sections this README uses headings, emphasis, an ordered list, a fenced block with
// a language tag, a table, a blockquote, task-list boxes and a link.
constexpr const char* image_resize_readme = R"md(# Image Resize

Resizes **PNG** and *JPEG* images on the fly, keeping the aspect ratio.

## Usage

1. Upload an image as the request body.
2. Pass `width` and, optionally, `height`.
3. Receive the resized image.

```sh
curl -X POST --data-binary @photo.png "$ENDPOINT?width=320" > small.png
```

## Limits

| Setting | Small | Large |
|---|---|---|
| Largest image | 5 MB | 50 MB |
| Time limit | 10 s | 60 s |

> Very large images are scaled in tiles, which takes longer.

## Roadmap

- [x] PNG and JPEG
- [x] Keep the aspect ratio
- [ ] WebP output

See the [image guide](https://docs.example.test/images) for details.
)md";

// This README adds a nested bullet list, a horizontal rule and a fenced block tagged as JSON, next
// to emphasis, a blockquote and a link.
constexpr const char* sentiment_readme = R"md(# Text Sentiment

Scores the *sentiment* of a text between -1 and 1.

## Example

```json
{"text": "I love this!", "language": "en"}
```

answers

```json
{"score": 0.92, "label": "positive"}
```

## Languages

- English
- German
  - Swiss German, partly
- French

> The model was trained on product reviews; short texts score less reliably.

---

Questions? Read the [FAQ](https://docs.example.test/sentiment#faq).
)md";

// This README covers a level-three heading, strikethrough, a table whose separator row sets left,
// centre and right alignment, and a task list with no ordinary list before it.
constexpr const char* pdf_readme = R"md(# PDF to Text

Extracts the text of every page of a ~~scanned~~ PDF document.

### Output

The reply holds one string per page:

| Field | Type | Meaning |
|:------|:----:|--------:|
| `pages` | array | page texts in order |

1. Send the PDF file.
2. Read `pages`.

- [ ] OCR for scanned pages
)md";

// This is the shortest README: one heading, one fenced block and inline code.
constexpr const char* hello_readme = R"md(# Hello World

The smallest function there is: it greets whoever you name.

```go
func Hello(name string) string { return "Hello, " + name + "!" }
```

Call it with `?name=Ada`.
)md";

// A request with a file in and a file out, plus two query parameters: one required and one
// optional, each with example data.
constexpr const char* image_resize_requirements = R"json({
  "requestType": "POST",
  "inputType": "FILE",
  "outputType": "FILE",
  "queryParams": [
    {"name": "width", "required": true, "description": "Width in pixels", "exampleData": "320"},
    {"name": "height", "required": false, "description": "Height in pixels", "exampleData": "240"}
  ],
  "inputFileSchema": {"extensions": [".png", ".jpg", ".jpeg"], "required": true, "description": "The image to resize"},
  "outputFileSchema": {"extensions": [".png", ".jpg"], "description": "The resized image"}
})json";

// A JSON-in, JSON-out request. The two schemas and the input example are held as encoded strings,
// while outputJsonExample is plain escaped JSON text, so both forms are seeded.
constexpr const char* sentiment_requirements = R"json({
  "requestType": "POST",
  "inputType": "JSON",
  "outputType": "JSON",
  "inputJsonSchemaEncoded": "ewogICIkc2NoZW1hIjogImh0dHBzOi8vanNvbi1zY2hlbWEub3JnL2RyYWZ0LzIwMjAtMTIvc2NoZW1hIiwKICAidHlwZSI6ICJvYmplY3QiLAogICJwcm9wZXJ0aWVzIjogewogICAgInRleHQiOiB7CiAgICAgICJ0eXBlIjogInN0cmluZyIKICAgIH0sCiAgICAibGFuZ3VhZ2UiOiB7CiAgICAgICJ0eXBlIjogInN0cmluZyIKICAgIH0KICB9LAogICJyZXF1aXJlZCI6IFsKICAgICJ0ZXh0IgogIF0KfQ==",
  "inputJsonExample": "eyJ0ZXh0IjogIkkgbG92ZSB0aGlzISIsICJsYW5ndWFnZSI6ICJlbiJ9",
  "outputJsonSchemaEncoded": "ewogICJ0eXBlIjogIm9iamVjdCIsCiAgInByb3BlcnRpZXMiOiB7CiAgICAic2NvcmUiOiB7CiAgICAgICJ0eXBlIjogIm51bWJlciIKICAgIH0sCiAgICAibGFiZWwiOiB7CiAgICAgICJ0eXBlIjogInN0cmluZyIKICAgIH0KICB9LAogICJyZXF1aXJlZCI6IFsKICAgICJzY29yZSIsCiAgICAibGFiZWwiCiAgXQp9",
  "outputJsonExample": "{\"score\": 0.92, \"label\": \"positive\"}"
})json";

// A file in and JSON out, with no query parameters and no output example.
constexpr const char* pdf_requirements = R"json({
  "requestType": "POST",
  "inputType": "FILE",
  "outputType": "JSON",
  "inputFileSchema": {"extensions": [".pdf"], "required": true, "description": "A PDF document"},
  "outputJsonSchemaEncoded": "ewogICJ0eXBlIjogIm9iamVjdCIsCiAgInByb3BlcnRpZXMiOiB7CiAgICAicGFnZXMiOiB7CiAgICAgICJ0eXBlIjogImFycmF5IiwKICAgICAgIml0ZW1zIjogewogICAgICAgICJ0eXBlIjogInN0cmluZyIKICAgICAgfQogICAgfQogIH0KfQ=="
})json";

// A GET request with input type NONE and one optional query parameter.
constexpr const char* hello_requirements = R"json({
  "requestType": "GET",
  "inputType": "NONE",
  "outputType": "JSON",
  "queryParams": [{"name": "name", "required": false, "description": "Who to greet", "exampleData": "Ada"}]
})json";

// Every seeded item gets the same owner text, is active and published, and starts with updated_at
// equal to created_at. It leaves version_count, last_release, readme and usage untouched, because
// the store works those out from the versions when it reads an item back.
LibraryRow item(const char* function_id, const char* name, const char* description, const char* created_at,
                std::vector<std::string> tags, bool ai, std::int64_t avg_rating, std::int64_t rating_count) {
  LibraryRow row;
  row.function_id = function_id;
  row.name = name;
  row.description = description;
  row.owner = "quelm";
  row.owner_description = "Functions maintained by the platform team";
  row.created_at = created_at;
  row.updated_at = created_at;
  row.active = true;
  row.published = true;
  row.avg_rating = avg_rating;
  row.rating_count = rating_count;
  row.tags = std::move(tags);
  row.ai = ai;
  return row;
}

// Each size name becomes a pair of the name and a size function id. For example, "fn-image-resize"
// at version 2 with size "large" gives "fn-image-resize-v2-large", so the same size name in two
// versions never shares an id. The row's latest flag is left as it is; `versions_of` computes it
// when reading.
VersionRow version(const std::string& function_id, std::int64_t number, const char* release_date,
                   const char* runtime, const char* entry_point, const char* description,
                   const char* requirements, const char* readme, std::vector<std::string> sizes,
                   const char* changelog = "") {
  VersionRow row;
  row.version = number;
  row.release_date = release_date;
  row.runtime = runtime;
  row.entry_point = entry_point;
  row.description = description;
  row.requirements_json = requirements;
  row.readme = readme;
  row.changelog = changelog;
  for (auto& size : sizes) {
    row.sizes.push_back({size, function_id + "-v" + std::to_string(number) + "-" + size});
  }
  return row;
}

}  // namespace

// The four items come out in a fixed order. Their timestamps mix UTC "Z" forms, offset forms and
// fractional seconds, and they go to the store as the same text.
std::vector<SeedItem> seed_library_items() {
  std::vector<SeedItem> items;

  SeedItem resize{item("fn-image-resize", "image-resize", "Resize PNG and JPEG images",
                       "2024-01-10T09:00:00Z", {"images", "media"}, false, 4, 27),
                  {}};
  // The id is read back from the item so that every size id built by `version` matches the item's
  // function_id exactly.
  const std::string resize_id = resize.item.function_id;
  resize.versions.push_back(version(resize_id, 1, "2024-01-10T09:00:00Z", "python311", "resize",
                                    "First release: PNG only", image_resize_requirements, image_resize_readme,
                                    {"small"}));
  // Version 2 adds the large size and a changelog. Both versions of the item share one
  // requirements text and one README.
  resize.versions.push_back(version(resize_id, 2, "2024-02-20T16:45:00.5+01:00", "python312", "resize",
                                    "JPEG support and a large size", image_resize_requirements,
                                    image_resize_readme, {"small", "large"}, "Added JPEG input"));
  items.push_back(std::move(resize));

  SeedItem sentiment{item("fn-text-sentiment", "text-sentiment", "Score the sentiment of a text",
                          "2024-03-05T14:03:09.123+01:00", {"ai", "text"}, true, 5, 112),
                     {}};
  const std::string sentiment_id = sentiment.item.function_id;
  sentiment.versions.push_back(version(sentiment_id, 1, "2024-03-05T14:03:09.123+01:00", "nodejs18", "score",
                                       "English only", sentiment_requirements, sentiment_readme, {"medium"}));
  sentiment.versions.push_back(version(sentiment_id, 2, "2024-04-01T08:30:00Z", "nodejs18", "score",
                                       "German and French", sentiment_requirements, sentiment_readme,
                                       {"medium"}));
  // Sentiment has three versions. The highest, 3, is the one the store flags as latest and whose
  // README becomes the item's readme.
  sentiment.versions.push_back(version(sentiment_id, 3, "2024-05-12T11:15:42Z", "nodejs20", "score",
                                       "Faster model on Node 20", sentiment_requirements, sentiment_readme,
                                       {"medium", "large"}, "Updated the model"));
  items.push_back(std::move(sentiment));

  SeedItem pdf{item("fn-pdf-to-text", "pdf-to-text", "Extract the text of PDF documents",
                    "2024-06-01T12:00:00-04:00", {"documents"}, false, 3, 9),
               {}};
  const std::string pdf_id = pdf.item.function_id;
  pdf.versions.push_back(version(pdf_id, 1, "2024-06-01T12:00:00-04:00", "go122", "Extract", "Text per page",
                                 pdf_requirements, pdf_readme, {"small", "large"}));
  items.push_back(std::move(pdf));

  // Hello World has no tags and no ratings. An empty tag list is stored as an empty string and
  // comes back as an empty list.
  SeedItem hello{item("fn-hello-world", "hello-world", "Greets whoever you name", "2023-11-30T23:59:59Z", {},
                      false, 0, 0),
                 {}};
  // Passing the item's own function_id here is valid, because `hello` is moved only after this
  // call.
  hello.versions.push_back(version(hello.item.function_id, 1, "2023-11-30T23:59:59Z", "go121", "Hello",
                                   "Says hello", hello_requirements, hello_readme, {"small"}));
  items.push_back(std::move(hello));

  return items;
}

}  // namespace rirederud::devservice
