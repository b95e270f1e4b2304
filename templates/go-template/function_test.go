package function

import (
	"net/http/httptest"
	"strings"
	"testing"
)

func TestHelloGreetsByName(t *testing.T) {
	for query, want := range map[string]string{"?name=Ada": "Hello, Ada!", "": "Hello, world!"} {
		recorder := httptest.NewRecorder()
		Hello(recorder, httptest.NewRequest("GET", "/"+query, nil))
		if !strings.Contains(recorder.Body.String(), want) {
			t.Errorf("query %q: got %s, want %s", query, recorder.Body.String(), want)
		}
	}
}
