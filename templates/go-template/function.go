// Package function holds the function's entry point, Hello.
package function

import (
	"encoding/json"
	"net/http"
)

type greeting struct {
	Message string `json:"message"`
}

// Hello answers with a greeting for the "name" query parameter.
func Hello(w http.ResponseWriter, r *http.Request) {
	name := r.URL.Query().Get("name")
	if name == "" {
		name = "world"
	}
	w.Header().Set("Content-Type", "application/json")
	_ = json.NewEncoder(w).Encode(greeting{Message: "Hello, " + name + "!"})
}
